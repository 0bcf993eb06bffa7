// Internal to editor: the undo record of the open file around each change,
// and the undo and redo steps themselves, run through the same engines as
// the changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "editor/mask_coder.h"
#include "storage/files.h"
#include "storage/write_log.h"
#include "undo/undo.h"

namespace tavo::editor {

// The record of the open file, opened (or opened again for another file)
// when needed; null when none can be kept, with the reason in `err`.
undo::Record* openUndoRecord(int& err, bool create = true);
// The same with the open file's stamp already taken.
undo::Record* openUndoRecord(int& err, bool create, const storage::File::Stamp& st);

// One change of the open file with its undo entry.
class ChangeEntry final : public storage::ChangeRecorder {
 public:
  // `raw`: the entry's payload before compression, or its most for a
  // modify; 0 for a replace, whose entry grows as it runs.
  ChangeEntry(const undo::EntryHead& head, int64_t raw);
  ChangeEntry(const ChangeEntry&) = delete;
  ChangeEntry& operator=(const ChangeEntry&) = delete;
  // The payload written whole before the change: a written block's old
  // and new bytes, read where they are by begin().
  void setPayload(std::span<const uint8_t> oldBytes, std::span<const uint8_t> newBytes) {
    oldBytes_ = oldBytes;
    newBytes_ = newBytes;
  }
  // Asks first when the entry would pass the limit. False: the user said
  // No or Esc, and nothing is to change.
  bool ask();
  // Before the change's first byte: the entry written (with the bytes a
  // delete removes) and the change marked pending.
  void begin();
  // The same with the file's stamp as the caller took it just now.
  void begin(const storage::File::Stamp& now);
  // After the engine, with the file as it is now. `completed`: the engine
  // ended (a stopped modify or replace counts: every chunk it wrote is
  // whole and on record). A move that failed half way keeps its journal
  // and the change stays pending, to be completed with it.
  void end(bool completed);
  // The same with the file's stamp as the caller took it after the change.
  void end(bool completed, const storage::File::Stamp& after);
  // The recorder the engines of modify and replace tell, or null.
  storage::ChangeRecorder* recorder() { return record_ != nullptr ? this : nullptr; }

  int chunkChanged(int64_t offset, const uint8_t* flipped, int64_t n, int64_t changed,
                   int64_t carry) override;
  int replaced(std::span<const int64_t> positions, const uint8_t* before, int width) override;
  int replacedCoded(std::span<const int64_t> positions, const uint8_t* before, int width,
                    std::span<const uint8_t> coded, std::span<const uint8_t> made) override;
  void prepareReplaced(std::span<const int64_t> positions, const uint8_t* before, int width,
                       std::span<const uint8_t> coded, std::vector<uint8_t>& made) const override;

 private:
  int add(const std::vector<uint8_t>& raw, bool compress = true);
  // A segment undo::makeSegment made.
  int addMade(std::span<const uint8_t> made);
  // Whether a segment of `raw` bytes still fits the limit (else the entry
  // is given up), and the outcome of adding it.
  bool fits(int64_t raw);
  void added(int err);

  undo::EntryHead head_;
  int64_t raw_;
  undo::Record* record_ = nullptr;
  undo::Stamp before_;
  // Yes to the bound question, or a record that failed: the change goes
  // on without an entry and the older ones are dropped after it.
  bool forget_ = false;
  // The entry passed the limit as it grew, or the record failed under it.
  bool overflow_ = false;
  // The record could not be made or written (a full disk, a directory not
  // private): the error, told after the change.
  int recordError_ = 0;
  std::span<const uint8_t> oldBytes_;
  std::span<const uint8_t> newBytes_;
  int64_t changes_ = 0;
  int64_t firstChanged_ = -1;
  // A case change's masks, on their way to the entry.
  std::unique_ptr<MaskCoder> masks_;
};

// The parts of a step on the open file, for an entry: checkStep that the
// file holds what the step takes it from (0, -1 when it does not, or the
// error); moveStep the insert or delete of the step, through the journaled
// engines; rewriteStep the bytes it writes, which may be written twice.
int checkStep(const undo::Record& rec, storage::File& file, const undo::EntryHead& e, bool redo);
int moveStep(storage::File& file, const std::string& path, const undo::EntryHead& e, bool redo,
             const std::function<bool(int64_t)>& progress);
int rewriteStep(const undo::Record& rec, storage::File& file, const undo::EntryHead& e, bool redo);
// What a written block's range holds: all its old bytes, all its new
// ones, or some of each (a write cut short).
enum class WriteLeft { Old, New, Mixed };
// 0 when each byte of a written block's range holds its old or its new
// value, with `left` saying which; -1 when it holds another (another
// program wrote there since), or the error.
int writeCutShort(const undo::Record& rec, storage::File& file, const undo::EntryHead& e,
                  WriteLeft& left);

// The most the entry of a replace all can take, asked before it starts:
// for each occurrence a position (three bytes at most where they are dense)
// and, when the search ignores case, the bytes it covers. The occurrences
// are counted first only when the file is large enough for one at every
// byte to pass the limit, in pieces from `firstPiece` bytes, each twice the
// one before, until those counted and the most the rest could hold fit; 0
// when they fit without a count or before its end, -1 when the count was
// stopped.
inline constexpr int64_t REPLACE_COUNT_PIECE = int64_t{16} << 20;
int64_t replaceEntryMost(storage::File& file, const undo::EntryHead& head,
                         std::span<uint8_t> buffer, const std::function<bool(int64_t)>& stop,
                         int64_t firstPiece = REPLACE_COUNT_PIECE);

// What an undo or redo did, for its message and the place shown.
struct StepOutcome {
  int result = 0;  // 0 done; else the message says why
  std::string message;
  int64_t position = -1;  // the changed place, or -1
};
StepOutcome runUndoStep(bool redo);
// F8 and F9 in View and Edit: the step, the changed place made the current
// position (in Edit with the cursor on it), and the message.
void undoKey(bool redo, bool inEdit);

// Completes or gives up a step or change left pending by a program that
// died, for the file at `path` (its journal, if any, completed first).
void resolveUndoRecord(const std::string& path);
// The same for every record with a pending step (at start-up).
void resolveAllUndoRecords();

}  // namespace tavo::editor

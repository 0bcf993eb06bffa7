// The intent journal of the operations that move or rewrite a file in
// place (insert, delete, case change, replace all). Before the first byte
// moves, a record of the operation is written and flushed to a file of its
// own; as the operation goes on it keeps a checkpoint of its progress and
// what a redo needs where a chunk's write overwrites the chunk's own source
// (a move's source bytes before they are overwritten, the positions of
// replace all's chunk before it is written). When the operation ends the journal
// says so, and is removed once the file is flushed. A program that dies in
// the middle leaves the journal behind, and the next start reads it back and
// completes the operation.
//
// The journals live in the directory of the settings (settingsFrom:
// $XDG_STATE_HOME/tavo-rex/, ~/.local/state/tavo-rex/ without it), one per
// edited file, named after its device and inode, mode 0600. Layout, all
// numbers little-endian:
//   0       the record: magic, length, the fields of JournalIntent, CRC-32
//   R       two checkpoint slots of 64 bytes, written in turn, each with a
//           sequence number, the progress, the range of the file written
//           last and the CRC-32 of its bytes, and a CRC-32 of the slot; the
//           valid one with the higher number is the checkpoint (R is the
//           record's length rounded up to 4096)
//   R+4096  the kept bytes: a 64-byte header that names the checkpoint
//           they belong to, their offset and length, then their data
//   R+4096  replace all instead: two headers of rewrite records, written
//           in turn, and from R+8192 their data: each the positions of a
//           chunk (for its redo) and of the chunk before (for the check of
//           the file) (journal_format.h)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/results.h"
#include "storage/files.h"
#include "storage/write_log.h"

namespace tavo::journal {

enum class JournalOp : uint32_t { Insert = 1, Delete = 2, Modify = 3, Replace = 4 };

// The layout the journals are written in; one of the version before is
// still read (journal_format.h).
inline constexpr uint32_t JOURNAL_LAYOUT = 3;

// How often the journal and the file are flushed to the disk.
enum class JournalSync {
  // No flush at all: a killed program is always recovered; a lost power
  // supply may leave a mix.
  None,
  // The record is flushed before the first byte moves; the file, then the
  // journal, every second, and the file before the journal is removed, by a
  // thread beside the operation: the operation does not wait for the disk.
  // Recovers from a kill, and from a power loss on a disk that writes in
  // order between two flushes.
  Bounded,
  // As Bounded, and also the kept bytes before every chunk that overlaps
  // its source, and the file and the checkpoint after every chunk.
  // Recovers from a power loss on any disk that honours flushes.
  Every
};

// Where the journals live and how often they are flushed: one value that
// the program builds at its start and hands to every call that makes,
// finds or names a journal.
struct Settings {
  // The directory of the journals; empty when there is no home directory
  // to keep them in.
  std::string directory;
  JournalSync sync = JournalSync::Bounded;
};

// The value of an environment variable, or none when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string&)>;

// The settings from the environment: the directory is
// $XDG_STATE_HOME/tavo-rex when XDG_STATE_HOME is an absolute path, else
// <home>/.local/state/tavo-rex with the home from HOME or, without an
// absolute HOME, from `userHome` (the user database; asked only then), and
// never a directory that other users share such as /tmp; the flush setting
// is TAVO_JOURNAL_SYNC=none|bounded|every, Bounded when unset or unknown.
Settings settingsFrom(const EnvironmentLookup& environment,
                      const std::function<std::string()>& userHome);

// What the journal records before the operation starts.
struct JournalIntent {
  // The layout of the journal it was read from.
  uint32_t version = JOURNAL_LAYOUT;
  JournalOp op = JournalOp::Insert;
  std::string path;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t sizeBefore = 0;
  int64_t mtimeSec = 0;
  int64_t mtimeNsec = 0;
  // Insert and delete.
  int64_t position = 0;
  int64_t length = 0;
  // Modify: the kind as the Modification menu numbers it.
  int32_t modifyKind = 0;
  // Replace all.
  std::string search;
  std::string replacement;
  bool caseSensitive = true;
};

// Progress, as the operation reports it after each chunk.
struct JournalCheckpoint {
  uint64_t seq = 0;
  // Insert: 1 once the extents are about to be remapped; else 0.
  uint32_t phase = 0;
  // Insert, delete: bytes shifted. Modify: the next offset. Replace: the
  // next block.
  int64_t done = 0;
  // Modify: the word-start flag. Replace: the changes so far.
  int64_t carry = 0;
  // Modify: the changes so far.
  int64_t changes = 0;
  // The range of the file the operation wrote last before this checkpoint
  // and the digest of its bytes as written (none when writtenLength is 0):
  // recovery goes on only from a file that still holds them. No write after
  // the checkpoint reaches this range before the next checkpoint.
  // Replace all (from layout 3) names its rewrite record here instead: the
  // checkpoint it belongs to in writtenOffset (0: none), the length of its
  // parts and their digest.
  int64_t writtenOffset = 0;
  int64_t writtenLength = 0;
  uint32_t writtenDigest = 0;
};

// Bytes kept before a chunk's write: to be written back at `offset` before
// the operation is redone from the checkpoint numbered `afterSeq`.
struct JournalKept {
  uint64_t afterSeq = 0;
  int64_t offset = 0;
  std::vector<uint8_t> bytes;
};

// Replace all's positions in a chunk, in order: the replacement's first
// `width` bytes are written at each, a later one over the end of an
// earlier one that it overlaps. Written again, they give the same bytes
// whatever the range held.
struct JournalRewrite {
  std::vector<int64_t> positions;
  int width = 0;
  bool empty() const { return positions.empty(); }
};

// Writes the rewrite's bytes (`replacement` holds them) into the file.
int writeRewrite(storage::File& file, const JournalRewrite& rewrite,
                 const std::string& replacement);

inline constexpr uint32_t JOURNAL_PHASE_REMAP = storage::LOG_PHASE_REMAP;
// The operation has ended; the journal waits for the file to reach the disk.
inline constexpr uint32_t JOURNAL_PHASE_ENDED = 2;

// Results of opening or loading a journal, besides 0 and error numbers.
inline constexpr int JOURNAL_NONE = base::RESULT_JOURNAL - 1;       // there is no journal
inline constexpr int JOURNAL_TRUNCATED = base::RESULT_JOURNAL - 2;  // shorter than its record says
inline constexpr int JOURNAL_GARBAGE = base::RESULT_JOURNAL - 3;    // not a journal, or damaged
inline constexpr int JOURNAL_REPLACED = base::RESULT_JOURNAL - 4;   // not the file recorded
inline constexpr int JOURNAL_EXISTS =
    base::RESULT_JOURNAL - 5;  // an unfinished journal is in the way
inline constexpr int JOURNAL_BUSY = base::RESULT_JOURNAL - 6;  // a running program's journal
inline constexpr int JOURNAL_RESULT_LAST = JOURNAL_BUSY;

// The journal directory cannot be used: the result carries the error
// number that says why (EPERM: the directory is not private).
constexpr int journalNoPlace(int err) { return base::RESULT_JOURNAL_PLACE - err; }
constexpr bool isJournalNoPlace(int code) {
  return base::inDomain(code, base::RESULT_JOURNAL_PLACE, base::RESULT_JOURNAL_PLACE_RANGE);
}
constexpr int journalNoPlaceReason(int code) { return base::RESULT_JOURNAL_PLACE - code; }

// The text for the codes above, and for the storage module's results and
// error numbers: what the user is told when an edit is refused for its
// journal (the place it names is the settings' directory).
std::string journalErrorText(int code, const Settings& settings);

// True for a directory (not a link) of the user's own that no other user may
// write to: the only kind journals are written to or taken from.
bool journalDirectoryIsPrivate(const std::string& dir);
// The journal of the file with this device and inode.
std::string journalPathFor(const Settings& settings, uint64_t device, uint64_t inode);
// A file of `directory` named by a device and inode in hexadecimal and
// `suffix` (the journals' and the undo records' names).
std::string keyedPath(const std::string& directory, uint64_t device, uint64_t inode,
                      const char* suffix);
// The journals in the settings' directory, by path.
std::vector<std::string> listJournals(const Settings& settings);

// Waits until the journals of ended operations, flushed beside the program
// in the bounded setting, are flushed and removed. Called before a journal
// is made or looked for, and at the program's end.
void waitForJournalFlushes();

// The flushes of files made beside the program so far.
uint64_t backgroundFileFlushes();

class JournalFlusher;
struct LoadedJournal;
struct JournalFlusherDelete {
  void operator()(JournalFlusher* f) const;
};
using JournalFlusherPtr = std::unique_ptr<JournalFlusher, JournalFlusherDelete>;

// One journal being written, for one operation on one open file.
class Journal final : public storage::WriteLog {
 public:
  Journal() = default;
  ~Journal() override;
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Fills the identity fields of `intent` from the open file, creates the
  // journal, writes the record and a first checkpoint and flushes them.
  // Returns 0, JOURNAL_EXISTS, or the error number; nothing of the file has
  // changed then.
  int begin(storage::File& file, JournalIntent intent, const Settings& settings);
  // Takes over a journal left behind, open and locked as `journalFile`
  // (openJournalForRecovery) and loaded, so that a redo keeps
  // checkpointing into it.
  // A replace journal of the layout before is made one of this layout
  // first (its kept bytes already written back by the caller).
  int resume(storage::File& file, storage::File journalFile, const LoadedJournal& loaded,
             const Settings& settings);
  bool active() const { return journal_.isOpen(); }
  // True while nothing of the file has been written since begin: an
  // operation that fails then leaves nothing to complete.
  bool fileUntouched() const;
  const JournalIntent& intent() const { return intent_; }

  // Before a chunk is written: when its destination overlaps its source,
  // keeps the source bytes (in `data`) so that a redo can put them back.
  int keepChunk(int64_t source, int64_t dest, const uint8_t* data, int64_t n) override;
  // Before replace all writes a chunk: keeps its positions for the
  // checkpoint that comes next, with those of the chunk kept before, so
  // that a redo from that checkpoint writes them again and goes on after
  // them, and the file can be checked by the chunk before. The checkpoint
  // is written before the chunk.
  int keepReplace(std::span<const int64_t> positions, int width,
                  std::span<const uint8_t> coded = {}) override;
  // A case change's chunk as written: the checkpoint after it records its
  // digest.
  void noteWrite(int64_t offset, const uint8_t* data, int64_t n) override;
  // Records progress; flushes at the setting's rate.
  int checkpoint(uint32_t phase, int64_t done, int64_t carry = 0, int64_t changes = 0) override;
  // The operation has ended: the journal says so, and is removed once the
  // file is flushed (at once in the `every` setting, beside the program in
  // the bounded one).
  int finish();
  // Removes the journal without a flush (the operation changed nothing).
  void discard();

 private:
  // The journal made unnamed, then linked under its name; nothing when the
  // file system cannot make unnamed files.
  std::optional<int> createUnnamed(const std::string& dir);
  // The journal made under a name of the program's own, then linked.
  int createUnderOwnName(const std::string& dir);
  // The record, the first checkpoint and their flush.
  int writeStart();
  // The journal has its name: flushes the directory, starts the flushes.
  int named(const std::string& dir);
  int writeRecord();
  int writeSlot(const JournalCheckpoint& c);
  // A replace journal of the layout before, resumed at `last`, made one of
  // this layout.
  int upgradeReplace(const JournalCheckpoint& last);
  void startFlushes();
  // The range the checkpoint to come records as written last.
  void noteWritten(int64_t done);

  // The journal's own file, and the file the operation changes.
  storage::File journal_;
  storage::File* file_ = nullptr;
  std::string path_;
  JournalIntent intent_;
  JournalSync sync_ = JournalSync::Bounded;
  int64_t slotBase_ = 0;
  uint64_t seq_ = 0;
  int64_t lastFlushDone_ = 0;
  int64_t lastFlushMs_ = 0;
  JournalFlusherPtr flusher_;
  bool written_ = false;
  // What the next checkpoint records as written last (see
  // JournalCheckpoint): the range of the last checkpoint until a write
  // since replaces it.
  struct Written {
    int64_t offset = 0;
    int64_t length = 0;
    uint32_t digest = 0;
  };
  // The case change's chunk noted since the last checkpoint.
  std::optional<Written> noted_;
  Written lastWritten_;
  // A move's chunk written since the last checkpoint.
  std::optional<Written> movedChunk_;
  // Replace all: the rewrite record the next checkpoint names (see
  // JournalCheckpoint), the area the next one goes to, the positions kept
  // last (the next record's check) and their part as encoded, and the
  // record being encoded.
  Written namedRewrite_;
  int rewriteArea_ = 0;
  int64_t lastRewriteAt_ = 0;
  JournalRewrite lastRewrite_;
  std::vector<uint8_t> lastPart_;
  std::vector<uint8_t> rewriteRecord_;
  // Modify: the offset of the last checkpoint, where the chunks written
  // since begin.
  int64_t lastDone_ = 0;
};

// A journal read back: its record, its checkpoint, and kept bytes that
// follow the checkpoint (empty when there are none). Replace all (layout
// 3): the positions to write again before the redo goes on from the
// checkpoint, and those that the file must hold already (the chunk
// before's, short of where the redo's reach; or the last chunk's, whole,
// when the checkpoint has nothing to redo); and the area of the rewrite
// record the checkpoint names.
struct LoadedJournal {
  std::string path;
  JournalIntent intent;
  JournalCheckpoint checkpoint;
  JournalKept kept;
  JournalRewrite redo;
  JournalRewrite check;
  int rewriteArea = -1;
  int64_t rewriteAt = 0;
};

// Reads and checks the journal at `journalPath`. Returns 0,
// JOURNAL_TRUNCATED, JOURNAL_GARBAGE or an error number.
int loadJournal(const std::string& journalPath, LoadedJournal& out);
// The same from the journal's open file.
int loadJournal(const storage::File& journal, const std::string& journalPath, LoadedJournal& out);
// Opens a journal left behind to complete it, locked so that no other
// program takes it meanwhile. Returns 0 with `journal` open, JOURNAL_NONE,
// JOURNAL_BUSY (a running program holds it: its operation goes on),
// JOURNAL_GARBAGE (not a regular file) or an error number.
int openJournalForRecovery(const std::string& journalPath, storage::File& journal);

// Checks that the open file is the one the journal recorded, in the state
// the operation can have left it in: same device and inode, a size the
// operation passes through, not older than before, and holding the bytes
// the checkpoint says were written last (not a backup copied back over it
// after the crash). The one chunk written after the checkpoint, whole or
// torn, never reaches those bytes. For replace all (layout 3) those bytes
// are the ones that writing the replacement at the check positions gives.
// Returns 0, JOURNAL_REPLACED or an error number.
int checkJournalTarget(const storage::File& file, const LoadedJournal& journal);

// CRC-32 (IEEE) of n bytes.
uint32_t crc32(const uint8_t* data, int64_t n, uint32_t crc = 0);
// A 32-bit digest of n bytes that tells a file's bytes from others as fast
// as memory reads them (a CRC-32 a byte at a time would cost the edits many
// times their own time): the checkpoints' digest of the bytes written last.
uint32_t contentDigest(const uint8_t* data, int64_t n);

}  // namespace tavo::journal

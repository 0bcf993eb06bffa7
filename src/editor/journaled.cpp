// Running an operation with its journal, from the start or from a
// checkpoint: the same code completes an operation after a crash.
#include "editor/journaled.h"

#include <algorithm>

#include "editor/journal_run.h"
#include "storage/files.h"
#include "terminal/signal_hold.h"

namespace tavo::editor {

using journal::Journal;
using journal::JournalIntent;
using journal::JournalOp;

namespace {

// Keeps a journal only while the file may be half moved.
int endJournal(Journal& journal, int result, bool fileUnchanged) {
  if (result == EDIT_DONE) {
    int err = journal.finish();
    return err;
  }
  // A failure before the first write leaves nothing to complete: the next
  // start must not carry out what the user was told had failed.
  if (fileUnchanged || journal.fileUntouched()) journal.discard();
  return result;
}

// A run of the journal's operation: the file, its journal, where the run
// starts, and where it reports. The journal's error stops the engine and
// is the run's result.
struct Redo {
  storage::File& file;
  Journal& journal;
  const JournalIntent& in;
  const RunFrom& from;
  std::span<uint8_t> buffer;
  const Progress& progress;
  int64_t* count;
  storage::ChangeRecorder* recorder = nullptr;
  int failed = 0;

  // Checkpoints after every chunk.
  bool mark(int64_t done, int64_t carry, int64_t changes) {
    if (int err = journal.checkpoint(0, done, carry, changes); err != 0) {
      failed = err;
      return false;
    }
    return true;
  }
  bool report(int64_t done) { return !progress || progress(done); }
};

// Insert, from the file's size and the checkpoint's phase: not begun, the
// space reserved and the move under way, or the extents remapped.
int redoInsert(Redo& r, int64_t size) {
  const JournalIntent& in = r.in;
  auto p = [&](int64_t d) { return r.mark(d, 0, 0) && r.report(d); };
  const int64_t tail = in.sizeBefore - in.position;
  if (size == in.sizeBefore)
    return insertBytes(r.file, in.position, in.length, r.buffer, p, &r.journal);
  if (r.from.phase == journal::JOURNAL_PHASE_REMAP) return EDIT_DONE;
  // The space is reserved: the rest of the move, then the zeros.
  int result = shiftBytes(r.file, in.position, in.position + in.length, tail, r.buffer, p,
                          std::min(r.from.done, tail), &r.journal);
  // Checkpoints go on while the zeros are written: the journal stays
  // newer than the file.
  auto z = [&](int64_t d) { return r.mark(tail + d, 0, 0) && r.report(tail + d); };
  if (result == EDIT_DONE)
    result = fillZeros(r.file, in.position, std::min(in.length, tail), r.buffer, z);
  return result;
}

// Delete: the move from its checkpoint, then the cut.
int redoDelete(Redo& r, int64_t size) {
  const JournalIntent& in = r.in;
  auto p = [&](int64_t d) { return r.mark(d, 0, 0) && r.report(d); };
  const int64_t tail = in.sizeBefore - in.position - in.length;
  if (size != in.sizeBefore) return EDIT_DONE;  // cut already: the move had ended
  if (r.from.done == 0 && r.from.kept.bytes.empty())
    return deleteBytes(r.file, in.position, in.length, r.buffer, p, &r.journal);
  int result = shiftBytes(r.file, in.position + in.length, in.position, tail, r.buffer, p,
                          r.from.done, &r.journal);
  if (result == EDIT_DONE) result = r.file.setSize(in.sizeBefore - in.length);
  return result;
}

// Case change: on from the checkpoint's offset, word-start flag and count.
int redoModify(Redo& r) {
  ModifyState state{r.from.done, r.from.carry != 0, r.from.changes, 0};
  auto p = [&](int64_t d) {
    return r.mark(d, state.wordStart ? 1 : 0, state.changes) && r.report(d);
  };
  const int result = modifyCase(r.file, static_cast<CaseKind>(r.in.modifyKind), r.buffer, state, p,
                                &r.journal, r.recorder);
  if (r.count != nullptr) *r.count = state.changes;
  return result;
}

// Replace all: on from the checkpoint's block and count.
int redoReplace(Redo& r) {
  const JournalIntent& in = r.in;
  search::SearchKey key = search::makeSearchKey(in.search, in.caseSensitive);
  search::ChunkHook hook = [&](int64_t d) { return !r.report(d); };
  search::WalkResult w =
      search::replaceOccurrences(r.file, in.sizeBefore, key, in.replacement, r.buffer, hook,
                                 &r.journal, r.from.done, r.from.carry, r.recorder);
  if (r.count != nullptr) *r.count = w.count;
  return w.err != 0 ? w.err : w.stopped ? EDIT_STOPPED : EDIT_DONE;
}

}  // namespace

int runJournaled(storage::File& file, Journal& journal, const RunFrom& from,
                 std::span<uint8_t> buffer, const Progress& progress, int64_t* count,
                 storage::ChangeRecorder* recorder) {
  const int64_t size = file.size();
  if (size < 0) return static_cast<int>(-size);
  if (!from.kept.bytes.empty()) {
    if (int err = file.writeAt(from.kept.bytes.data(), static_cast<int64_t>(from.kept.bytes.size()),
                               from.kept.offset);
        err != 0)
      return err;
  }
  if (int err = journal::writeRewrite(file, from.rewrite, journal.intent().replacement); err != 0)
    return err;
  Redo r{file, journal, journal.intent(), from, buffer, progress, count, recorder};
  int result = EDIT_DONE;
  switch (r.in.op) {
    case JournalOp::Insert: result = redoInsert(r, size); break;
    case JournalOp::Delete: result = redoDelete(r, size); break;
    case JournalOp::Modify: result = redoModify(r); break;
    case JournalOp::Replace: result = redoReplace(r); break;
  }
  return r.failed != 0 ? r.failed : result;
}

namespace {

// Insert or delete with its journal. Arguments the engine refuses are
// refused before any journal is made.
int journaledMove(const journal::Settings& settings, JournalOp op, storage::File& file,
                  const std::string& path, int64_t position, int64_t length,
                  std::span<uint8_t> buffer, const Progress& progress) {
  const int64_t size = file.size();
  if (!file.isWritable()) return EDIT_READ_ONLY;
  if (size < 0) return static_cast<int>(-size);
  const bool insert = op == JournalOp::Insert;
  if (length < 1 || position < 0 || position > size || (!insert && length > size - position))
    return EDIT_BAD_LENGTH;
  JournalIntent in;
  in.op = op;
  in.path = path;
  in.position = position;
  in.length = length;
  // A terminating signal takes effect once the journal is gone.
  terminal::SignalHold defer;
  Journal journal;
  if (int err = journal.begin(file, in, settings); err != 0) return err;
  int r = runJournaled(file, journal, RunFrom{}, buffer, progress, nullptr);
  // A failed insert puts the file back as it was where it can; a delete
  // that failed is left for the journal to complete.
  const bool putBack = insert && file.size() == size && r != EDIT_STOPPED;
  return endJournal(journal, r, putBack);
}

}  // namespace

int journaledInsert(const journal::Settings& settings, storage::File& file, const std::string& path,
                    int64_t position, int64_t length, std::span<uint8_t> buffer,
                    const Progress& progress) {
  return journaledMove(settings, JournalOp::Insert, file, path, position, length, buffer, progress);
}

int journaledDelete(const journal::Settings& settings, storage::File& file, const std::string& path,
                    int64_t position, int64_t length, std::span<uint8_t> buffer,
                    const Progress& progress) {
  return journaledMove(settings, JournalOp::Delete, file, path, position, length, buffer, progress);
}

int journaledModify(const journal::Settings& settings, storage::File& file, const std::string& path,
                    CaseKind kind, std::span<uint8_t> buffer, ModifyState& state,
                    const Progress& progress, storage::ChangeRecorder* recorder) {
  if (!file.isWritable()) return EDIT_READ_ONLY;
  JournalIntent in;
  in.op = JournalOp::Modify;
  in.path = path;
  in.modifyKind = static_cast<int32_t>(kind);
  // A terminating signal takes effect once the journal is gone.
  terminal::SignalHold defer;
  Journal journal;
  if (int err = journal.begin(file, in, settings); err != 0) return err;
  RunFrom from;
  from.done = state.offset;
  from.carry = state.wordStart ? 1 : 0;
  from.changes = state.changes;
  int64_t changes = state.changes;
  int r = runJournaled(file, journal, from, buffer, progress, &changes, recorder);
  state.changes = changes;
  // A stopped modify leaves whole chunks: nothing to complete. So does one
  // whose journal could not go on (each chunk is written before its
  // checkpoint).
  if (r == EDIT_STOPPED) return endJournal(journal, EDIT_DONE, true) == 0 ? EDIT_STOPPED : r;
  return endJournal(journal, r, journal::isJournalNoPlace(r));
}

search::WalkResult journaledReplace(const journal::Settings& settings, storage::File& file,
                                    const std::string& path, const std::string& text,
                                    bool caseSensitive, const std::string& replacement,
                                    std::span<uint8_t> buffer, const search::ChunkHook& hook,
                                    storage::ChangeRecorder* recorder) {
  search::WalkResult out;
  JournalIntent in;
  in.op = JournalOp::Replace;
  in.path = path;
  in.search = text.substr(0, search::SEARCH_KEY_LIMIT);
  // Only as many bytes as the search string has are written.
  in.replacement = replacement.substr(0, in.search.size());
  in.caseSensitive = caseSensitive;
  terminal::SignalHold defer;
  Journal journal;
  if (int err = journal.begin(file, in, settings); err != 0) {
    out.err = err;
    return out;
  }
  Progress p = [&](int64_t d) { return !(hook && hook(d)); };
  int r = runJournaled(file, journal, RunFrom{}, buffer, p, &out.count, recorder);
  out.stopped = r == EDIT_STOPPED;
  if (r != EDIT_DONE && !out.stopped) out.err = r;
  // A stopped replace keeps the changes made: nothing to complete. So does
  // one whose journal could not go on (it fails before the chunk's write).
  int end = endJournal(journal, out.stopped ? EDIT_DONE : r, journal::isJournalNoPlace(r));
  if (out.err == 0 && end != 0 && !out.stopped) out.err = end;
  return out;
}

}  // namespace tavo::editor

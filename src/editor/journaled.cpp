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

}  // namespace

int runJournaled(storage::File& file, Journal& journal, const RunFrom& from,
                 std::span<uint8_t> buffer, const Progress& progress, int64_t* count) {
  const JournalIntent& in = journal.intent();
  int failed = 0;
  // Checkpoints after every chunk; the journal's error stops the engine.
  auto mark = [&](int64_t done, int64_t carry, int64_t changes) {
    if (int err = journal.checkpoint(0, done, carry, changes); err != 0) {
      failed = err;
      return false;
    }
    return true;
  };
  const int64_t size = file.size();
  if (size < 0) return static_cast<int>(-size);
  if (!from.kept.bytes.empty()) {
    if (int err = file.writeAt(from.kept.bytes.data(), static_cast<int64_t>(from.kept.bytes.size()),
                               from.kept.offset);
        err != 0)
      return err;
  }
  int r = EDIT_DONE;
  switch (in.op) {
    case JournalOp::Insert: {
      auto p = [&](int64_t d) { return mark(d, 0, 0) && (!progress || progress(d)); };
      const int64_t tail = in.sizeBefore - in.position;
      if (size == in.sizeBefore) {
        r = insertBytes(file, in.position, in.length, buffer, p, &journal);
      } else if (from.phase != journal::JOURNAL_PHASE_REMAP) {
        // The space is reserved: the rest of the move, then the zeros.
        r = shiftBytes(file, in.position, in.position + in.length, tail, buffer, p,
                       std::min(from.done, tail), &journal);
        // Checkpoints go on while the zeros are written: the journal stays
        // newer than the file.
        auto z = [&](int64_t d) {
          return mark(tail + d, 0, 0) && (!progress || progress(tail + d));
        };
        if (r == EDIT_DONE) r = fillZeros(file, in.position, std::min(in.length, tail), buffer, z);
      }
      break;
    }
    case JournalOp::Delete: {
      auto p = [&](int64_t d) { return mark(d, 0, 0) && (!progress || progress(d)); };
      const int64_t tail = in.sizeBefore - in.position - in.length;
      if (size != in.sizeBefore) break;  // cut already: the move had ended
      if (from.done == 0 && from.kept.bytes.empty()) {
        r = deleteBytes(file, in.position, in.length, buffer, p, &journal);
      } else {
        r = shiftBytes(file, in.position + in.length, in.position, tail, buffer, p, from.done,
                       &journal);
        if (r == EDIT_DONE) r = file.setSize(in.sizeBefore - in.length);
      }
      break;
    }
    case JournalOp::Modify: {
      ModifyState state{from.done, from.carry != 0, from.changes, 0};
      auto p = [&](int64_t d) {
        return mark(d, state.wordStart ? 1 : 0, state.changes) && (!progress || progress(d));
      };
      r = modifyCase(file, static_cast<CaseKind>(in.modifyKind), buffer, state, p);
      if (count != nullptr) *count = state.changes;
      break;
    }
    case JournalOp::Replace: {
      search::SearchKey key = search::makeSearchKey(in.search, in.caseSensitive);
      search::ChunkHook hook = [&](int64_t d) { return progress && !progress(d); };
      search::WalkResult w = search::replaceOccurrences(
          file, in.sizeBefore, key, in.replacement, buffer, hook, &journal, from.done, from.carry);
      if (count != nullptr) *count = w.count;
      r = w.err != 0 ? w.err : w.stopped ? EDIT_STOPPED : EDIT_DONE;
      break;
    }
  }
  return failed != 0 ? failed : r;
}

namespace {

// Insert or delete with its journal. Arguments the engine refuses are
// refused before any journal is made.
int journaledMove(JournalOp op, storage::File& file, const std::string& path, int64_t position,
                  int64_t length, std::span<uint8_t> buffer, const Progress& progress) {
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
  if (int err = journal.begin(file, in); err != 0) return err;
  int r = runJournaled(file, journal, RunFrom{}, buffer, progress, nullptr);
  // A failed insert puts the file back as it was where it can; a delete
  // that failed is left for the journal to complete.
  const bool putBack = insert && file.size() == size && r != EDIT_STOPPED;
  return endJournal(journal, r, putBack);
}

}  // namespace

int journaledInsert(storage::File& file, const std::string& path, int64_t position, int64_t length,
                    std::span<uint8_t> buffer, const Progress& progress) {
  return journaledMove(JournalOp::Insert, file, path, position, length, buffer, progress);
}

int journaledDelete(storage::File& file, const std::string& path, int64_t position, int64_t length,
                    std::span<uint8_t> buffer, const Progress& progress) {
  return journaledMove(JournalOp::Delete, file, path, position, length, buffer, progress);
}

int journaledModify(storage::File& file, const std::string& path, CaseKind kind,
                    std::span<uint8_t> buffer, ModifyState& state, const Progress& progress) {
  if (!file.isWritable()) return EDIT_READ_ONLY;
  JournalIntent in;
  in.op = JournalOp::Modify;
  in.path = path;
  in.modifyKind = static_cast<int32_t>(kind);
  // A terminating signal takes effect once the journal is gone.
  terminal::SignalHold defer;
  Journal journal;
  if (int err = journal.begin(file, in); err != 0) return err;
  RunFrom from;
  from.done = state.offset;
  from.carry = state.wordStart ? 1 : 0;
  from.changes = state.changes;
  int64_t changes = state.changes;
  int r = runJournaled(file, journal, from, buffer, progress, &changes);
  state.changes = changes;
  // A stopped modify leaves whole chunks: nothing to complete. So does one
  // whose journal could not go on (each chunk is written before its
  // checkpoint).
  if (r == EDIT_STOPPED) return endJournal(journal, EDIT_DONE, true) == 0 ? EDIT_STOPPED : r;
  return endJournal(journal, r, journal::isJournalNoPlace(r));
}

search::WalkResult journaledReplace(storage::File& file, const std::string& path,
                                    const std::string& text, bool caseSensitive,
                                    const std::string& replacement, std::span<uint8_t> buffer,
                                    const search::ChunkHook& hook) {
  search::WalkResult out;
  JournalIntent in;
  in.op = JournalOp::Replace;
  in.path = path;
  in.search = text.substr(0, search::SEARCH_KEY_LIMIT);
  in.replacement = replacement;
  in.caseSensitive = caseSensitive;
  terminal::SignalHold defer;
  Journal journal;
  if (int err = journal.begin(file, in); err != 0) {
    out.err = err;
    return out;
  }
  Progress p = [&](int64_t d) { return !(hook && hook(d)); };
  int r = runJournaled(file, journal, RunFrom{}, buffer, p, &out.count);
  out.stopped = r == EDIT_STOPPED;
  if (r != EDIT_DONE && !out.stopped) out.err = r;
  // A stopped replace keeps the changes made: nothing to complete. So does
  // one whose journal could not go on (it fails before the chunk's write).
  int end = endJournal(journal, out.stopped ? EDIT_DONE : r, journal::isJournalNoPlace(r));
  if (out.err == 0 && end != 0 && !out.stopped) out.err = end;
  return out;
}

}  // namespace tavo::editor

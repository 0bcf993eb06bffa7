// The open file's undo record around each change, the undo and redo steps
// with their checks and messages, and the completion of a step or change
// that a program that died left pending.
#include <algorithm>
#include <cerrno>
#include <string>

#include "base/results.h"
#include "editor/engines.h"
#include "editor/journaled.h"
#include "editor/progress.h"
#include "editor/state.h"
#include "editor/undo_run.h"
#include "journal/journal.h"
#include "screen/messages.h"
#include "screen/text.h"
#include "search/engine.h"
#include "setup/file_state.h"
#include "storage/files.h"
#include "terminal/signal_hold.h"
#include "viewer/layout.h"
#include "viewer/viewer.h"

namespace tavo::editor {

using undo::EntryHead;
using undo::Kind;
using undo::Pending;

namespace {

constexpr int64_t DELETE_SEGMENT = EDIT_CHUNK;

int64_t mibUp(int64_t bytes) { return (bytes + undo::UNDO_MIB - 1) / undo::UNDO_MIB; }

std::string caseName(int32_t kind) {
  switch (kind) {
    case 1: return "lower case";
    case 2: return "upper case";
    default: return "proper case";
  }
}

// "delete of 7 bytes at 5"
std::string describe(const EntryHead& e) {
  const std::string n = std::to_string(e.length);
  const std::string bytes = n + (e.length == 1 ? " byte at " : " bytes at ") + std::to_string(e.position);
  const std::string changes = n + (e.length == 1 ? " change" : " changes");
  switch (e.kind) {
    case Kind::Write: return "write of " + bytes;
    case Kind::Insert: return "insert of " + bytes;
    case Kind::Delete: return "delete of " + bytes;
    case Kind::Modify: return caseName(e.modifyKind) + " of the file, " + changes;
    case Kind::Replace: return "replace all, " + changes;
  }
  return "change";
}

// True while a journal of the file is left (an interrupted move not yet
// completed, or refused): the record waits for it.
bool journalLeft(uint64_t device, uint64_t inode) {
  // The journals of ended operations are flushed and removed first.
  journal::waitForJournalFlushes();
  const std::string j = journal::journalPathFor(state().journalSettings, device, inode);
  return storage::File::entryStampOf(j).valid ||
         storage::File::entryStampOf(j + ".refused").valid;
}

undo::Stamp stampNow(const storage::File& file) { return undo::stampOf(file.stamp()); }

bool flushMoves() { return state().undoSettings.flushMoves; }

// A chunk's replace positions as one segment, from the write log's coding
// where the engine made it (`coded`); false, with nothing made, when they
// may pass what one segment holds.
bool oneReplaceSegment(std::span<const int64_t> positions, const uint8_t* before, int width,
                       std::span<const uint8_t> coded, std::vector<uint8_t>& raw) {
  if (positions.size() >
      static_cast<size_t>(undo::replaceSegmentPositions(width, before != nullptr)))
    return false;
  // Positions coded beside the walk are the segment's gaps as they stand.
  raw = coded.empty() ? undo::encodeReplaceSegment(positions, before, width)
                      : undo::encodeCodedReplaceSegment(coded, before, width);
  return true;
}

// The lengths n below the replacement's (as written: at most the key's)
// for which its last n bytes are the key's first n.
int64_t sharedWithKeyStart(const search::SearchKey& key, const std::string& replacement,
                           bool caseSensitive) {
  const search::SearchKey written = search::makeSearchKey(
      std::string_view(replacement).substr(0, static_cast<size_t>(key.length)), caseSensitive);
  int64_t shared = 0;
  for (int n = 1; n < written.length; ++n) {
    if (std::equal(written.bytes.begin() + (written.length - n),
                   written.bytes.begin() + written.length, key.bytes.begin()))
      ++shared;
  }
  return shared;
}

// The reason a record could not be kept: the record's own codes, or a
// system error.
std::string recordFailureText(int err) {
  if (base::inDomain(err, base::RESULT_UNDO))
    return screen::displayName(undo::undoErrorText(err, state().undoSettings));
  return failureText(err);
}

}  // namespace

undo::Record* openUndoRecord(int& err, bool create) {
  setup::FileState& f = setup::fileState();
  return openUndoRecord(err, create, f.file.stamp());
}

undo::Record* openUndoRecord(int& err, bool create, const storage::File::Stamp& st) {
  EditorState& s = state();
  setup::FileState& f = setup::fileState();
  err = 0;
  if (!f.file.isOpen()) {
    err = EBADF;
    return nullptr;
  }
  if (s.undoRecord.isOpen() && st.valid && s.undoRecord.device() == st.device &&
      s.undoRecord.inode() == st.inode)
    return &s.undoRecord;
  err = s.undoRecord.open(s.undoSettings, f.file, f.fullPath, create);
  if (err == undo::UNDO_DAMAGED) {
    screen::messageBox(" The undo record of " + shownFile() +
                       " is damaged or not its own; ~ it was set aside and a new one started. ~");
    err = s.undoRecord.open(s.undoSettings, f.file, f.fullPath, create);
  }
  return err == 0 ? &s.undoRecord : nullptr;
}

ChangeEntry::ChangeEntry(const EntryHead& head, int64_t raw) : head_(head), raw_(raw) {}

bool ChangeEntry::ask() {
  const undo::Settings& u = state().undoSettings;
  if (u.limit <= 0) return true;
  if (raw_ > u.limit) {
    // Where no record can be kept there is nothing to ask about.
    int err = 0;
    if (openUndoRecord(err) == nullptr) return true;
    const int answer = screen::messageBox(
        " This change cannot be undone: it needs " + std::to_string(mibUp(raw_)) +
        " MiB of undo record~ and the limit is " + std::to_string(u.limit / undo::UNDO_MIB) +
        " MiB. Go on? ~ Y-Yes, N or ESC-No ~");
    if (answer != 'Y') return false;
    forget_ = true;
  }
  return true;
}

bool ChangeEntry::fits(int64_t raw) {
  if (record_ == nullptr || overflow_) return false;
  if (record_->building().rawBytes + raw > state().undoSettings.limit) {
    // A replace whose entry passes the limit as it runs goes on without
    // one (it is told after).
    overflow_ = true;
    return false;
  }
  return true;
}

void ChangeEntry::added(int err) {
  if (err != 0) {
    // The record cannot follow: the change goes on without an entry, and
    // the user is told why after it.
    overflow_ = true;
    recordError_ = err;
  }
}

int ChangeEntry::add(const std::vector<uint8_t>& raw, bool compress) {
  if (fits(static_cast<int64_t>(raw.size()))) added(record_->addSegment(raw, compress));
  return 0;
}

int ChangeEntry::addMade(std::span<const uint8_t> made) {
  if (fits(undo::madeSegmentRaw(made))) added(record_->addMadeSegment(made));
  return 0;
}

void ChangeEntry::begin() { begin(setup::fileState().file.stamp()); }

void ChangeEntry::begin(const storage::File::Stamp& st) {
  setup::FileState& f = setup::fileState();
  // One look at the file serves the stamp and the record's lookup.
  before_ = undo::stampOf(st);
  if (state().undoSettings.limit <= 0) return;
  int err = 0;
  if (!forget_) record_ = openUndoRecord(err, true, st);
  if (record_ == nullptr) {
    // No record could be made (a full disk, a directory not private): the
    // change goes on without an entry, and the user is told after it. With
    // no directory at all no record is kept, as with a limit of 0.
    if (!forget_ && err != 0 && !state().undoSettings.directory.empty()) {
      forget_ = true;
      recordError_ = err;
    }
    return;
  }
  const bool whole = head_.kind != Kind::Modify && head_.kind != Kind::Replace;
  err = record_->beginChange(head_, before_, raw_, whole);
  if (err == 0 && !oldBytes_.empty()) err = record_->addJoinedSegment(oldBytes_, newBytes_);
  if (err == 0 && head_.kind == Kind::Delete) {
    // The bytes the delete removes, before it starts.
    std::vector<uint8_t> bytes;
    for (int64_t done = 0; err == 0 && done < head_.length;) {
      const int64_t n = std::min(DELETE_SEGMENT, head_.length - done);
      bytes.resize(static_cast<size_t>(n));
      const int64_t got = f.file.readAt(bytes.data(), n, head_.position + done);
      err = got == n ? record_->addSegment(bytes) : got < 0 ? static_cast<int>(-got) : EIO;
      done += n;
    }
  }
  const bool flush = head_.kind == Kind::Write ? state().undoSettings.flushBlocks : flushMoves();
  if (err == 0 && whole) err = record_->sealEntry(flush);
  if (err == 0 && !whole && flush) err = record_->sealEntry(true);
  if (err != 0) {
    // No entry: the older ones no longer apply once the file changes.
    (void)record_->clearPending();
    record_ = nullptr;
    forget_ = true;
    recordError_ = err;
  }
}

int ChangeEntry::chunkChanged(int64_t offset, const uint8_t* flipped, int64_t n, int64_t changed,
                              int64_t carry) {
  if (firstChanged_ < 0) firstChanged_ = offset;
  changes_ += changed;
  // The mask as it is, or the positions where few bytes change (coded
  // beside the change, in order with the others): compressing it would
  // cost more than the change.
  if (undo::caseMaskKeepsPositions(n, changed)) {
    if (!masks_) {
      masks_ = std::make_unique<MaskCoder>(
          [this](const std::vector<uint8_t>& segment) { (void)add(segment, false); });
    }
    masks_->push(offset, flipped, n, carry != 0, changed);
    return 0;
  }
  if (masks_) masks_->finish();
  return add(undo::encodeCaseMask(offset, flipped, n, carry != 0, changed), false);
}

int ChangeEntry::replacedCoded(std::span<const int64_t> positions, const uint8_t* before, int width,
                               std::span<const uint8_t> coded, std::span<const uint8_t> made) {
  if (firstChanged_ < 0 && !positions.empty()) firstChanged_ = positions[0];
  changes_ += static_cast<int64_t>(positions.size());
  if (!made.empty()) return addMade(made);
  if (std::vector<uint8_t> raw; oneReplaceSegment(positions, before, width, coded, raw))
    return add(raw);
  // A chunk of dense positions with the bytes they covered may pass what a
  // segment holds: it goes into several, in order.
  const auto most = static_cast<size_t>(undo::replaceSegmentPositions(width, before != nullptr));
  for (size_t i = 0; i < positions.size(); i += most) {
    const size_t n = std::min(most, positions.size() - i);
    const uint8_t* was = before != nullptr ? before + i * static_cast<size_t>(width) : nullptr;
    if (int err = add(undo::encodeReplaceSegment(positions.subspan(i, n), was, width)); err != 0)
      return err;
  }
  return 0;
}

void ChangeEntry::prepareReplaced(std::span<const int64_t> positions, const uint8_t* before,
                                  int width, std::span<const uint8_t> coded,
                                  std::vector<uint8_t>& made) const {
  // The segment, coded and compressed on the worker that listed the
  // positions: the calling thread only writes it. One that may pass what a
  // segment holds is left to the calling thread, which splits it.
  made.clear();
  if (std::vector<uint8_t> raw; oneReplaceSegment(positions, before, width, coded, raw))
    undo::makeSegment(raw, made);
}

int ChangeEntry::replaced(std::span<const int64_t> positions, const uint8_t* before, int width) {
  return replacedCoded(positions, before, width, {}, {});
}

void ChangeEntry::end(bool completed) { end(completed, setup::fileState().file.stamp()); }

void ChangeEntry::end(bool completed, const storage::File::Stamp& st) {
  if (masks_) {
    masks_->finish();
    masks_.reset();
  }
  const undo::Stamp after = undo::stampOf(st);
  const bool changed = after != before_;
  if (record_ == nullptr) {
    if (!forget_ || !changed) return;
    int err = 0;
    if (undo::Record* r = openUndoRecord(err, false)) (void)r->forgetAll(after);
    if (recordError_ != 0)
      screen::messageBox(" This change cannot be undone: its undo record could not be written~ " +
                         recordFailureText(recordError_) + ". ~");
    return;
  }
  if (!changed) {
    (void)record_->clearPending();
    return;
  }
  if (!completed) {
    // A block written in part is not on record; a move or rewrite left
    // half done is completed with its journal by the next start, and the
    // record then.
    if (head_.kind == Kind::Write) (void)record_->forgetAll(after);
    return;
  }
  if (overflow_) {
    (void)record_->forgetAll(after);
    if (recordError_ != 0) {
      screen::messageBox(" This change cannot be undone: its undo record could not be written~ " +
                         recordFailureText(recordError_) + ". ~");
    } else {
      screen::messageBox(" This change cannot be undone: its undo record passed the limit of " +
                         std::to_string(state().undoSettings.limit / undo::UNDO_MIB) + " MiB. ~");
    }
    return;
  }
  if (head_.kind == Kind::Modify || head_.kind == Kind::Replace) {
    EntryHead& b = record_->building();
    b.position = std::max<int64_t>(firstChanged_, 0);
    b.length = changes_;
    if (record_->sealEntry(false) != 0) {
      (void)record_->forgetAll(after);
      return;
    }
  }
  // A written block's commit slot goes with the next slot or key.
  (void)record_->commitChange(after, head_.kind == Kind::Write);
}

int64_t replaceEntryMost(storage::File& file, const EntryHead& head, std::span<uint8_t> buffer,
                         const std::function<bool(int64_t)>& stop, int64_t firstPiece) {
  const int64_t limit = state().undoSettings.limit;
  const int64_t size = file.size();
  const auto per = static_cast<int64_t>(3 + (head.caseSensitive ? 0 : head.replacement.size()));
  // Where no record can be kept there is nothing to ask about (ask()).
  if (limit <= 0 || state().undoSettings.directory.empty() || head.replacement.empty() ||
      size <= 0 || size <= limit / per)
    return 0;
  const search::SearchKey key = search::makeSearchKey(head.search, head.caseSensitive);
  // The key alone may show that the entry fits: no count then. A gap
  // between positions takes one byte under 128, and the gaps add up to at
  // most the file, so all of them take at most one byte each and the size
  // over 127 more. Occurrences counted take `per` each.
  const int64_t overhead = (size / EDIT_CHUNK + 1) * 32;
  const int64_t perAtMost = per - 2;
  // A replacement that reaches into the next block and ends with the
  // start of the key may make occurrences there, which the walk replaces
  // too: one for each length the two share, in each block after one
  // with an occurrence.
  const int64_t shared = sharedWithKeyStart(key, head.replacement, head.caseSensitive);
  const int64_t blocks = size / search::blockStep(key.length) + 1;
  const auto countedMost = [&](int64_t counted) {
    return counted * per + shared * std::min(counted, blocks) * perAtMost;
  };
  const auto fits = [&](int64_t counted, int64_t from) {
    return countedMost(counted) + search::mostReplacements(key, size - from) * perAtMost +
               size / 127 + overhead <=
           limit;
  };
  if (fits(0, 0)) return 0;
  // Counted in pieces, each twice the one before: once the occurrences
  // counted, with the most the rest of the file could hold, fit, the rest
  // is not read. On a text that comes soon (after the first piece when
  // one byte is looked for in a file the size of the limit); where it
  // does not, the pieces add up to one count of the file.
  int64_t counted = 0;
  for (int64_t from = 0, piece = std::max<int64_t>(firstPiece, 1); from < size; piece *= 2) {
    const int64_t to = std::min(size, from + piece);
    // The occurrences that start in [from, to): the K - 1 bytes after it
    // are read too.
    const int64_t end = std::min(size, to + key.length - 1);
    const search::WalkResult w = search::countOccurrencesFrom(file, end, from, key, buffer, stop);
    if (w.stopped) return -1;
    counted += w.count;
    if (w.err != 0 || w.cutShort) break;
    from = to;
    if (from < size && fits(counted, from)) return 0;
  }
  return countedMost(counted) + overhead;
}

StepOutcome runUndoStep(bool redo) {
  StepOutcome out;
  setup::FileState& f = setup::fileState();
  const char* what = redo ? "redo" : "undo";
  if (!f.file.isOpen()) {
    out.result = EBADF;
    out.message = " No file is open. ~";
    return out;
  }
  if (f.readOnly) {
    out.result = EACCES;
    out.message = " " + shownFile() + " is read-only. ~ Nothing was changed. ~";
    return out;
  }
  int err = 0;
  undo::Record* rec = openUndoRecord(err, false);
  if (rec == nullptr) {
    out.result = err;
    if (err == undo::UNDO_NONE) {
      out.result = 1;
      out.message = redo ? " Nothing to redo ~" : " Nothing to undo ~";
      return out;
    }
    out.message = " Nothing to " + std::string(what) + ": " +
                  undo::undoErrorText(err, state().undoSettings) + ". ~";
    return out;
  }
  const storage::File::Stamp st = f.file.stamp();
  if (rec->pending() != Pending::None) {
    resolveUndoRecord(f.fullPath);
    rec = openUndoRecord(err, false);
    if (rec == nullptr || rec->pending() != Pending::None) {
      out.result = EBUSY;
      out.message = " An interrupted edit of " + shownFile() +
                    " is not completed yet. ~ Nothing was changed. ~";
      return out;
    }
  }
  const int64_t index = redo ? rec->applied() : rec->applied() - 1;
  if (index < 0 || index >= static_cast<int64_t>(rec->entries().size())) {
    out.result = 1;
    out.message = redo ? " Nothing to redo ~" : " Nothing to undo ~";
    return out;
  }
  const EntryHead e = rec->entries()[static_cast<size_t>(index)];
  const undo::Stamp now = stampNow(f.file);
  const std::string refused = " " + shownFile() +
                              " was changed by another program since its last change here. ~ "
                              "Nothing was " +
                              (redo ? "redone" : "undone") + ". ~";
  if (now != rec->fileStamp() || !st.valid) {
    out.result = 2;
    out.message = refused;
    return out;
  }
  if (journalLeft(st.device, st.inode)) {
    out.result = EBUSY;
    out.message = " An interrupted edit of " + shownFile() +
                  " is not completed yet. ~ Nothing was changed. ~";
    return out;
  }
  err = checkStep(*rec, f.file, e, redo);
  if (err == undo::UNDO_DAMAGED) {
    rec->refuse();
    out.result = err;
    out.message = " The undo record of " + shownFile() +
                  " is damaged; it was set aside. ~ Nothing was changed. ~";
    return out;
  }
  if (err != 0) {
    out.result = err;
    out.message = err < 0 ? refused : " Unable to read " + shownFile() + "~ " + failureText(err) + ". ~";
    return out;
  }
  // The step as a change like the others.
  terminal::SignalHold defer;
  if ((err = rec->beginStep(redo ? Pending::Redo : Pending::Undo, now, flushMoves())) != 0) {
    out.result = err;
    out.message = " Unable to write the undo record of " + shownFile() + "~ " +
                  undo::undoErrorText(err, state().undoSettings) + ". ~";
    return out;
  }
  {
    const int64_t moved = std::max<int64_t>(f.fileSize - e.position, 0) + e.length;
    ActivityProgress progress(moved);
    err = moveStep(f.file, f.fullPath, e, redo, progress.callback());
  }
  if (err == 0) err = rewriteStep(*rec, f.file, e, redo);
  const undo::Stamp after = stampNow(f.file);
  if (after.size >= 0) f.fileSize = after.size;
  (void)f.file.seek(f.position);
  if (err != 0) {
    // Nothing written: the step never happened. Else the journal, or the
    // next start, completes it.
    if (after == now) (void)rec->clearPending();
    out.result = err;
    out.message = std::string(" Unable to ") + what + " the last change of " + shownFile() +
                  "~ " + failureText(err) + ". ~";
    return out;
  }
  (void)rec->endStep(after);
  out.message = std::string(redo ? " Redone: " : " Undone: ") + describe(e) + " ~";
  out.position = e.position;
  return out;
}

void undoKey(bool redo, bool inEdit) {
  setup::FileState& f = setup::fileState();
  const StepOutcome o = runUndoStep(redo);
  if (o.position >= 0) {
    // The changed place, on its row.
    const int64_t place = std::min(o.position, std::max<int64_t>(f.fileSize - 1, 0));
    f.position = place / viewer::ROW_BYTES * viewer::ROW_BYTES;
    if (inEdit) state().cursor = static_cast<int>(place - f.position);
  }
  if (inEdit) {
    readBlockAt(f.position);
  } else {
    viewer::showDisplayBlock(f.position);
  }
  screen::messageBox(o.message);
}

namespace {

// Completes what the record says is pending, for the file open as `file`.
void resolve(undo::Record& rec, storage::File& file, const std::string& path) {
  const storage::File::Stamp st = file.stamp();
  if (!st.valid || journalLeft(st.device, st.inode)) return;
  const undo::Stamp now = undo::stampOf(st);
  const undo::Stamp& was = rec.pendingStamp();
  const Pending p = rec.pending();
  if (p == Pending::Change) {
    // A case change or replace all seals its entry's head once as it
    // starts, with no segments, and again whole once it has ended: a head
    // with none is the first, whose change died before it ended.
    const bool adopted = rec.adoptPendingEntry();
    const Kind k = rec.building().kind;
    if (!adopted || ((k == Kind::Modify || k == Kind::Replace) && rec.building().segments == 0)) {
      // No sealed entry: the change had not started, or ran without one.
      if (now == was) {
        (void)rec.clearPending();
      } else {
        (void)rec.forgetAll(now);
      }
      return;
    }
    const EntryHead e = rec.building();
    int64_t want = was.size;
    if (e.kind == Kind::Insert) want += e.length;
    if (e.kind == Kind::Delete) want -= e.length;
    if (e.kind == Kind::Write) {
      // A block written whole whose commit was not stored yet is committed
      // as it is; one written in part is written whole, and one not begun
      // (the file as it was) is written. The old bytes on a file changed
      // since, or any other, are another program's: not written over.
      WriteLeft left = WriteLeft::Mixed;
      if (now.size != was.size || writeCutShort(rec, file, e, left) != 0 ||
          (left == WriteLeft::Old && now != was)) {
        (void)rec.forgetAll(now);
        return;
      }
      if (left != WriteLeft::New) (void)rewriteStep(rec, file, e, true);
      (void)rec.commitChange(undo::stampOf(file.stamp()));
    } else if (now == was) {
      (void)rec.clearPending();
    } else if (now.size == want) {
      (void)rec.commitChange(now);
    } else {
      (void)rec.forgetAll(now);
    }
    return;
  }
  if (p == Pending::None) return;
  const bool redo = p == Pending::Redo;
  const EntryHead e = rec.entries()[static_cast<size_t>(rec.pendingIndex())];
  if (rec.checkSegments(e) != 0) {
    rec.refuse();
    return;
  }
  const bool grows = (e.kind == Kind::Insert) == redo;
  const bool moves = e.kind == Kind::Insert || e.kind == Kind::Delete;
  if (moves) {
    const int64_t want = grows ? was.size + e.length : was.size - e.length;
    if (now.size == was.size && now == was) {
      (void)rec.clearPending();
      return;
    }
    if (now.size != want) {
      (void)rec.forgetAll(now);
      return;
    }
  }
  (void)path;
  if (rewriteStep(rec, file, e, redo) != 0) return;
  (void)rec.endStep(undo::stampOf(file.stamp()));
}

void resolveAt(const std::string& path) {
  // Only a file with a record is opened here.
  const storage::File::Stamp known = storage::File::stampOf(path);
  if (!known.valid ||
      !storage::File::entryStampOf(
           undo::recordPathFor(state().undoSettings, known.device, known.inode))
           .valid)
    return;
  storage::File file;
  bool readOnly = false;
  if (file.openRegular(path, readOnly) != 0 || readOnly) return;
  undo::Record rec;
  EditorState& s = state();
  // The open file's record is this program's own: it is resolved there.
  undo::Record* use = &rec;
  const storage::File::Stamp st = file.stamp();
  if (s.undoRecord.isOpen() && st.valid && s.undoRecord.device() == st.device &&
      s.undoRecord.inode() == st.inode) {
    use = &s.undoRecord;
  } else if (int err = rec.open(s.undoSettings, file, path, false); err != 0) {
    // Set aside on the way: the user learns the changes before are gone.
    if (err == undo::UNDO_DAMAGED)
      screen::messageBox(" The undo record of " +
                         screen::fitEnd(screen::displayName(path), 60) +
                         " is damaged or not its own; ~ it was set aside. ~");
    return;
  }
  if (use->pending() != Pending::None) resolve(*use, file, path);
}

}  // namespace

void resolveUndoRecord(const std::string& path) {
  if (state().undoSettings.limit <= 0) return;
  resolveAt(path);
}

void resolveAllUndoRecords() {
  const undo::Settings& u = state().undoSettings;
  if (u.limit <= 0) return;
  for (const std::string& r : undo::listRecords(u)) {
    storage::File f;
    bool readOnly = false;
    if (f.openRegular(r, readOnly) != 0) continue;
    undo::LoadedRecord loaded;
    if (undo::loadRecord(f, loaded) != 0 || loaded.pending == Pending::None) continue;
    f = {};
    if (!loaded.path.empty()) resolveAt(loaded.path);
  }
}

}  // namespace tavo::editor

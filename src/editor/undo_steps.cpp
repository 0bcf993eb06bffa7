// Undo and redo of the entries of the open file's record: each checks that
// the file is as the record last left it and holds, where the step writes,
// the bytes the change (or the undo) left there; then it runs as a change
// like the others. Moves go through the journaled engines; rewrites of
// bytes (a written block, a case change, a replace all) write bytes that
// do not depend on what the file holds, so a rewrite cut short is
// completed by running it again.
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <span>
#include <thread>

#include "editor/engines.h"
#include "editor/journaled.h"
#include "editor/state.h"
#include "editor/undo_run.h"
#include "setup/file_state.h"
#include "storage/files.h"

namespace tavo::editor {

using undo::EntryHead;
using undo::Kind;
using undo::Pending;

namespace {

// The step failed because the file does not hold what the record says.
constexpr int STEP_CHANGED = -1;
constexpr int64_t WINDOW = EDIT_CHUNK;

// The whole payload of a small entry (a written block).
int readAll(const undo::Record& rec, const EntryHead& e, std::vector<uint8_t>& out) {
  out.clear();
  return rec.readSegments(e, [&](std::span<const uint8_t> raw) {
    out.insert(out.end(), raw.begin(), raw.end());
    return 0;
  });
}

// `unattended`: on a thread beside the program's own, where no device
// question may be asked; a failed read then refuses the step.
int readExact(const storage::File& file, uint8_t* p, int64_t n, int64_t at,
              bool unattended = false) {
  const int64_t got = unattended ? file.readAtUnattended(p, n, at) : file.readAt(p, n, at);
  if (got < 0) return static_cast<int>(-got);
  return got == n ? 0 : STEP_CHANGED;
}

// True when the file holds `bytes` at `at`.
int holds(const storage::File& file, const uint8_t* bytes, int64_t n, int64_t at) {
  std::vector<uint8_t> now(static_cast<size_t>(n));
  if (int err = readExact(file, now.data(), n, at); err != 0) return err;
  return std::memcmp(now.data(), bytes, static_cast<size_t>(n)) == 0 ? 0 : STEP_CHANGED;
}

// Checks that the range holds only 00h bytes (an insert not written over).
int holdsZeros(const storage::File& file, int64_t at, int64_t n, std::span<uint8_t> buffer) {
  for (int64_t done = 0; done < n;) {
    const int64_t k = std::min<int64_t>(static_cast<int64_t>(buffer.size()), n - done);
    if (int err = readExact(file, buffer.data(), k, at + done); err != 0) return err;
    if (std::any_of(buffer.begin(), buffer.begin() + k, [](uint8_t b) { return b != 0; }))
      return STEP_CHANGED;
    done += k;
  }
  return 0;
}

// A delete's kept bytes against the file at the position (check), or
// written there (after the insert of an undo).
int keptBytes(const undo::Record& rec, storage::File& file, const EntryHead& e, bool write) {
  int64_t at = e.position;
  return rec.readSegments(e, [&](std::span<const uint8_t> raw) {
    const auto n = static_cast<int64_t>(raw.size());
    int err = write ? file.writeAt(raw.data(), n, at) : holds(file, raw.data(), n, at);
    at += n;
    return err;
  });
}

// A case segment's chunk, already read into `buffer`, against the step:
// checked (0 when the marked bytes are as the step finds them, else
// STEP_CHANGED) or converted in place to what the step leaves, with
// `changed` telling whether a byte changed.
int caseBytes(CaseKind kind, bool undoIt, bool write, const undo::CaseSegment& seg,
              std::vector<uint8_t>& buffer, std::vector<uint8_t>& after, bool& changed) {
  changed = false;
  if (kind != CaseKind::Proper) {
    // Lower case made the marked bytes small letters, upper case capitals.
    const bool lower = kind == CaseKind::Lower;
    // The case the step finds them in, and the one it leaves them in.
    const bool foundCapital = lower != undoIt;
    if (!write)
      return undo::marksIn(seg.mask, buffer.data(), seg.length, foundCapital ? 'A' : 'a',
                           foundCapital ? 'Z' : 'z')
                 ? 0
                 : STEP_CHANGED;
    changed = undo::setMarkedCase(seg.mask, buffer.data(), seg.length, !foundCapital);
    return 0;
  }
  const auto n = static_cast<size_t>(seg.length);
  after.resize(n);
  std::copy_n(buffer.begin(), n, after.begin());
  bool wordStart = seg.wordStart;
  (void)convertCase(kind, after.data(), seg.length, wordStart);
  if (!write)
    return undo::marksHold(seg.mask, after.data(), buffer.data(), seg.length, !undoIt)
               ? 0
               : STEP_CHANGED;
  changed = undo::blendMarked(seg.mask, after.data(), buffer.data(), seg.length, undoIt);
  return 0;
}

bool decodeChunk(std::span<const uint8_t> raw, undo::CaseSegment& seg) {
  return undo::decodeCaseSegment(raw, seg) && seg.length <= 2 * EDIT_CHUNK;
}

// A decoded segment's chunk read, checked or converted, and written when
// a byte changed.
int caseDecoded(storage::File& file, CaseKind kind, bool undoIt, bool write,
                const undo::CaseSegment& seg, std::vector<uint8_t>& buffer,
                std::vector<uint8_t>& after) {
  buffer.resize(static_cast<size_t>(seg.length));
  if (int err = readExact(file, buffer.data(), seg.length, seg.offset); err != 0) return err;
  bool changed = false;
  const int err = caseBytes(kind, undoIt, write, seg, buffer, after, changed);
  if (err != 0 || !changed) return err;
  return file.writeAt(buffer.data(), seg.length, seg.offset);
}

// One case segment against the chunk as the file holds it: checked (the
// marked bytes are as the step finds them) or written (as it leaves them).
int caseChunk(storage::File& file, CaseKind kind, bool undoIt, bool write,
              std::span<const uint8_t> raw, std::vector<uint8_t>& buffer,
              std::vector<uint8_t>& after) {
  undo::CaseSegment seg;
  if (!decodeChunk(raw, seg)) return undo::UNDO_DAMAGED;
  return caseDecoded(file, kind, undoIt, write, seg, buffer, after);
}

// A case step's chunks through a few threads. The program's thread reads
// the record's segments and hands them out in order to helpers, which read
// each segment's chunk and check it (or convert it); it takes the results
// back in file order, and in a write writes each converted chunk, so that
// the chunks are written in the order of a step one by one while the reads
// run ahead on the helpers. A few chunks are in hand at a time.
//
// A check's result is that of the first chunk, in file order, that fails;
// the chunks before a damaged segment answer first, as one by one. A
// write stops at its first failure. A chunk a helper could not read is
// read again on the program's thread, where a device question may be
// asked; and chunks that do not follow one another in the file (which no
// case change records) are done one by one, so that no read runs ahead of
// a write over the same bytes.
class CasePipeline {
 public:
  CasePipeline(storage::File& file, CaseKind kind, bool undoIt, bool write, unsigned helpers)
      : file_(file), kind_(kind), undoIt_(undoIt), write_(write), slots_(2 * helpers + 2) {
    for (unsigned t = 0; t < helpers; ++t) helpers_.emplace_back([this] { work(); });
  }
  CasePipeline(const CasePipeline&) = delete;
  CasePipeline& operator=(const CasePipeline&) = delete;
  ~CasePipeline() { stop(); }

  // The next segment, from the record's walk.
  int add(std::span<const uint8_t> raw) {
    if (handed_ - retired_ == static_cast<int64_t>(slots_.size())) {
      if (int err = retire(); err != 0) return err;
    }
    Slot& s = slots_[static_cast<size_t>(handed_) % slots_.size()];
    s.raw.assign(raw.begin(), raw.end());
    // The helper decodes the mask; the place is enough here.
    int64_t offset = 0;
    int64_t length = 0;
    if (!undo::caseSegmentPlace(s.raw, offset, length)) return undo::UNDO_DAMAGED;
    if (write_ && (inline_ || offset < end_)) {
      // Out of file order: the chunks in hand are written first.
      inline_ = true;
      while (retired_ < handed_) {
        if (int err = retire(); err != 0) return err;
      }
      const int err = caseChunk(file_, kind_, undoIt_, true, s.raw, s.buffer, s.after);
      if (err != 0) failed_ = err;
      return err;
    }
    end_ = offset + length;
    s.done = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++handed_;
    }
    ready_.notify_one();
    return 0;
  }

  // After the walk, whose result is `walked`: the step's result.
  int finish(int walked) {
    while (failed_ == 0 && retired_ < handed_) (void)retire();
    stop();
    return failed_ != 0 ? failed_ : walked;
  }

 private:
  struct Slot {
    std::vector<uint8_t> raw;
    undo::CaseSegment seg;
    std::vector<uint8_t> buffer;
    std::vector<uint8_t> after;
    int result = 0;
    bool decoded = false;
    bool changed = false;
    // Done on the program's thread, where a failed read was asked about.
    bool attended = false;
    bool done = false;
  };

  // A slot's segment decoded, its chunk read and checked or converted.
  void process(Slot& s, bool unattended) {
    s.changed = false;
    s.decoded = decodeChunk(s.raw, s.seg);
    s.result = undo::UNDO_DAMAGED;
    if (s.decoded) {
      s.buffer.resize(static_cast<size_t>(s.seg.length));
      s.result = readExact(file_, s.buffer.data(), s.seg.length, s.seg.offset, unattended);
    }
    if (s.result == 0)
      s.result = caseBytes(kind_, undoIt_, write_, s.seg, s.buffer, s.after, s.changed);
  }

  void work() {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this] { return closing_ || taken_ < handed_; });
      if (closing_) return;
      Slot& s = slots_[static_cast<size_t>(taken_++) % slots_.size()];
      lock.unlock();
      process(s, true);
      s.attended = false;
      lock.lock();
      s.done = true;
      lock.unlock();
      done_.notify_one();
    }
  }

  // The oldest segment in hand, once it is done. While its helper is at
  // it, this thread does the next segments no helper has taken yet (the
  // helpers are behind, on a busy machine) rather than wait.
  int retire() {
    Slot& s = slots_[static_cast<size_t>(retired_) % slots_.size()];
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!s.done) {
        if (taken_ == handed_) {
          done_.wait(lock, [&] { return s.done; });
          break;
        }
        Slot& next = slots_[static_cast<size_t>(taken_++) % slots_.size()];
        lock.unlock();
        process(next, false);
        next.attended = true;
        lock.lock();
        next.done = true;
      }
    }
    ++retired_;
    int err = s.result;
    if (write_ && err != 0 && s.decoded && !s.attended) {
      err = caseDecoded(file_, kind_, undoIt_, true, s.seg, s.buffer, s.after);
    } else if (write_ && s.changed) {
      err = file_.writeAt(s.buffer.data(), s.seg.length, s.seg.offset);
    }
    if (err != 0) failed_ = err;
    return err;
  }

  void stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    ready_.notify_all();
    for (std::thread& h : helpers_) h.join();
    helpers_.clear();
  }

  storage::File& file_;
  CaseKind kind_;
  bool undoIt_;
  bool write_;
  std::vector<Slot> slots_;
  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable done_;
  // Segments handed out, taken by a helper, and taken back, counted from
  // the first; the helpers own the slots between taken back and handed.
  int64_t handed_ = 0;
  int64_t taken_ = 0;
  int64_t retired_ = 0;
  bool closing_ = false;
  int failed_ = 0;
  // Where the last chunk handed out ends, and whether the chunks are done
  // one by one from here on.
  int64_t end_ = 0;
  bool inline_ = false;
};

// A case change's segments, chunk by chunk: the chunk as the change left
// it is the kind's conversion of the chunk as it is now (the letters and
// separators are the same in every case), and the marked bytes were, before
// the change, those flipped in case. Checked (the marked bytes are as the
// step finds them) or written (as it leaves them).
int caseStep(const undo::Record& rec, storage::File& file, const EntryHead& e, bool undoIt,
             bool write, std::vector<uint8_t>& buffer) {
  std::vector<uint8_t> after;
  const auto kind = static_cast<CaseKind>(e.modifyKind);
  // A check of many chunks spreads over up to four helpers; two keep the
  // reads of a write ahead of its writes (more would only slow the writes
  // down, taking their share of the memory's speed).
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores > 1 && e.segments >= 8) {
    CasePipeline pipeline(file, kind, undoIt, write, std::min(write ? 2U : 4U, cores));
    const int walked =
        rec.readSegments(e, [&](std::span<const uint8_t> raw) { return pipeline.add(raw); });
    return pipeline.finish(walked);
  }
  return rec.readSegments(e, [&](std::span<const uint8_t> raw) {
    return caseChunk(file, kind, undoIt, write, raw, buffer, after);
  });
}

// A replace all's positions, walked in order with their neighbours. Each
// position decides the bytes of its own that no other position decides:
// after the change, a byte holds the replacement from the last position
// that covers it; before, the byte the first one found there. Those
// ranges do not overlap, so they are checked or written in any order.
class PatchWalk {
 public:
  // `before`: the state before the change (else after it) is checked or
  // written.
  PatchWalk(storage::File& file, const EntryHead& e, bool before, bool write)
      : file_(file), e_(e), before_(before), write_(write) {}

  int segment(std::span<const uint8_t> raw) {
    undo::ReplaceSegment seg;
    if (!undo::decodeReplaceSegment(raw, seg)) return undo::UNDO_DAMAGED;
    if (seg.width != static_cast<int>(e_.replacement.size())) return undo::UNDO_DAMAGED;
    width_ = seg.width;
    const auto* search = reinterpret_cast<const uint8_t*>(e_.search.data());
    for (size_t i = 0; i < seg.positions.size(); ++i) {
      if (have_) {
        if (seg.positions[i] <= pos_) return undo::UNDO_DAMAGED;
        if (int err = patch(seg.positions[i]); err != 0) return err;
      }
      prev_ = have_ ? pos_ : std::numeric_limits<int64_t>::min() / 2;
      pos_ = seg.positions[i];
      const uint8_t* old =
          seg.oldBytes.empty() ? search : seg.oldBytes.data() + i * static_cast<size_t>(width_);
      old_.assign(old, old + width_);
      have_ = true;
    }
    return 0;
  }
  int finish() {
    int err = have_ ? patch(std::numeric_limits<int64_t>::max() / 2) : 0;
    if (err == 0) err = flush();
    return err;
  }

 private:
  // The position held (pos_, with prev_ before it) against the next.
  int patch(int64_t next) {
    const int64_t lo = before_ ? std::max(pos_, prev_ + width_) : pos_;
    const int64_t hi = before_ ? pos_ + width_ : std::min(pos_ + width_, next);
    if (hi <= lo) return 0;
    if (winStart_ < 0 || lo < winStart_ || hi > winStart_ + winLen_) {
      if (int err = flush(); err != 0) return err;
      winStart_ = lo;
      window_.resize(static_cast<size_t>(WINDOW));
      const int64_t got = file_.readAt(window_.data(), WINDOW, winStart_);
      if (got < 0) return static_cast<int>(-got);
      winLen_ = got;
      if (hi > winStart_ + winLen_) return STEP_CHANGED;
    }
    const uint8_t* want =
        (before_ ? old_.data() : reinterpret_cast<const uint8_t*>(e_.replacement.data())) +
        (lo - pos_);
    uint8_t* at = window_.data() + (lo - winStart_);
    const auto n = static_cast<size_t>(hi - lo);
    if (!write_) return std::memcmp(at, want, n) == 0 ? 0 : STEP_CHANGED;
    std::memcpy(at, want, n);
    dirtyLo_ = std::min(dirtyLo_, lo);
    dirtyHi_ = std::max(dirtyHi_, hi);
    return 0;
  }
  int flush() {
    if (!write_ || dirtyHi_ <= dirtyLo_) return 0;
    const int err =
        file_.writeAt(window_.data() + (dirtyLo_ - winStart_), dirtyHi_ - dirtyLo_, dirtyLo_);
    dirtyLo_ = std::numeric_limits<int64_t>::max();
    dirtyHi_ = std::numeric_limits<int64_t>::min();
    return err;
  }

  storage::File& file_;
  const EntryHead& e_;
  bool before_;
  bool write_;
  int width_ = 0;
  bool have_ = false;
  int64_t pos_ = 0;
  int64_t prev_ = 0;
  std::vector<uint8_t> old_;
  std::vector<uint8_t> window_;
  int64_t winStart_ = -1;
  int64_t winLen_ = 0;
  int64_t dirtyLo_ = std::numeric_limits<int64_t>::max();
  int64_t dirtyHi_ = std::numeric_limits<int64_t>::min();
};

// Checks (write false) that the file holds the state the step takes it
// from, or writes the state it takes it to.
int replaceStep(const undo::Record& rec, storage::File& file, const EntryHead& e, bool undoIt,
                bool write) {
  // An empty replacement wrote nothing.
  if (e.replacement.empty()) return 0;
  const bool before = write ? undoIt : !undoIt;
  PatchWalk walk(file, e, before, write);
  int err = rec.readSegments(e, [&](std::span<const uint8_t> raw) { return walk.segment(raw); });
  return err != 0 ? err : walk.finish();
}


}  // namespace

int checkStep(const undo::Record& rec, storage::File& file, const EntryHead& e, bool redo) {
  // The checks of the file read the whole payload first, and write
  // nothing; only a delete's undo (whose insert comes before its bytes are
  // written) reads it for itself.
  if (e.kind == Kind::Delete && !redo) {
    if (int err = rec.checkSegments(e); err != 0) return err;
  }
  std::vector<uint8_t> bytes;
  switch (e.kind) {
    case Kind::Write: {
      if (int err = readAll(rec, e, bytes); err != 0) return err;
      const uint8_t* want = bytes.data() + (redo ? 0 : e.length);
      return holds(file, want, e.length, e.position);
    }
    case Kind::Insert: {
      if (redo) return 0;
      ChunkBuffer buffer;
      if (buffer.span().empty()) return ENOMEM;
      return holdsZeros(file, e.position, e.length, buffer.span());
    }
    case Kind::Delete: return redo ? keptBytes(rec, file, e, false) : 0;
    case Kind::Modify: return caseStep(rec, file, e, !redo, false, bytes);
    case Kind::Replace: return replaceStep(rec, file, e, !redo, false);
  }
  return undo::UNDO_DAMAGED;
}

int writeCutShort(const undo::Record& rec, storage::File& file, const EntryHead& e,
                  WriteLeft& left) {
  std::vector<uint8_t> bytes;
  if (int err = readAll(rec, e, bytes); err != 0) return err;
  if (static_cast<int64_t>(bytes.size()) != 2 * e.length) return undo::UNDO_DAMAGED;
  std::vector<uint8_t> now(static_cast<size_t>(e.length));
  if (int err = readExact(file, now.data(), e.length, e.position); err != 0) return err;
  bool allOld = true;
  bool allNew = true;
  for (int64_t i = 0; i < e.length; ++i) {
    const auto k = static_cast<size_t>(i);
    const bool old = now[k] == bytes[k];
    const bool fresh = now[k] == bytes[k + now.size()];
    if (!old && !fresh) return STEP_CHANGED;
    allOld = allOld && old;
    allNew = allNew && fresh;
  }
  left = allNew ? WriteLeft::New : allOld ? WriteLeft::Old : WriteLeft::Mixed;
  return 0;
}

// The rewrite of an undo or redo, which may run twice.
int rewriteStep(const undo::Record& rec, storage::File& file, const EntryHead& e, bool redo) {
  std::vector<uint8_t> bytes;
  switch (e.kind) {
    case Kind::Write: {
      if (int err = readAll(rec, e, bytes); err != 0) return err;
      return file.writeAt(bytes.data() + (redo ? e.length : 0), e.length, e.position);
    }
    case Kind::Delete: return redo ? 0 : keptBytes(rec, file, e, true);
    case Kind::Modify: return caseStep(rec, file, e, !redo, true, bytes);
    case Kind::Replace: return replaceStep(rec, file, e, !redo, true);
    case Kind::Insert: return 0;
  }
  return undo::UNDO_DAMAGED;
}

// The move of an undo or redo: an insert's undo is a delete, a delete's an
// insert (its bytes written after, by rewriteStep).
int moveStep(storage::File& file, const std::string& path, const EntryHead& e, bool redo,
             const Progress& progress) {
  const bool insert = (e.kind == Kind::Insert) == redo;
  if (e.kind != Kind::Insert && e.kind != Kind::Delete) return 0;
  ChunkBuffer buffer;
  if (buffer.span().empty()) return ENOMEM;
  return insert ? journaledInsert(state().journalSettings, file, path, e.position, e.length,
                                  buffer.span(), progress)
                : journaledDelete(state().journalSettings, file, path, e.position, e.length,
                                  buffer.span(), progress);
}

}  // namespace tavo::editor

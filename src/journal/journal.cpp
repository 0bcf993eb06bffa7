// Writing a journal: the record, the checkpoints in two alternating slots,
// the kept bytes, the flushes at the setting's rate, and its removal.
#include "journal/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include "journal/journal_flush.h"
#include "journal/journal_format.h"
#include "storage/files.h"

namespace tavo::journal {

using namespace format;

namespace {

int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Makes the directory and its parents that are missing, mode 0700.
int makeDirectories(const std::string& dir) {
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    std::string part = dir.substr(0, i);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

int noPlace(int err) { return journalNoPlace(err); }

// Reads n bytes at `offset`: 0, JOURNAL_REPLACED when the file ends first,
// or the error number.
int readRange(int fd, uint8_t* out, int64_t n, int64_t offset) {
  int64_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, out + got, static_cast<size_t>(n - got), offset + got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno;
    if (r == 0) return JOURNAL_REPLACED;
    got += r;
  }
  return 0;
}

// Writes the replacement's first bytes at the rewrite's positions in
// `range`, which holds the file from `from`.
void applyRewrite(uint8_t* range, int64_t from, const JournalRewrite& rewrite,
                  const std::string& replacement) {
  const auto width = static_cast<size_t>(rewrite.width);
  for (const int64_t p : rewrite.positions)
    std::memcpy(range + (p - from), replacement.data(), width);
}

}  // namespace

std::string journalErrorText(int code, const Settings& settings) {
  switch (code) {
    case JOURNAL_EXISTS:
    case JOURNAL_BUSY: return "Another edit of this file is not finished";
    case JOURNAL_TRUNCATED: return "The edit journal is truncated";
    case JOURNAL_GARBAGE: return "The edit journal is damaged";
    case JOURNAL_REPLACED: return "The file is not the one the edit journal names";
    case JOURNAL_NONE: return "There is no edit journal";
    default: break;
  }
  if (isJournalNoPlace(code)) {
    // The reason last: a long line is shortened in its middle.
    const std::string& dir = settings.directory;
    const int reason = journalNoPlaceReason(code);
    std::string why =
        reason == EPERM ? "not a private directory of your own" : storage::errorText(reason);
    return "No edit journal can be kept in " +
           (dir.empty() ? std::string("a home directory") : dir) + " (" + why + ")";
  }
  return storage::errorText(code);
}

Settings settingsFrom(const EnvironmentLookup& environment,
                      const std::function<std::string()>& userHome) {
  auto absolute = [](const std::optional<std::string>& v) {
    return v && !v->empty() && (*v)[0] == '/';
  };
  Settings out;
  const std::optional<std::string> sync = environment("TAVO_JOURNAL_SYNC");
  if (sync == "none") out.sync = JournalSync::None;
  if (sync == "every") out.sync = JournalSync::Every;
  if (const std::optional<std::string> state = environment("XDG_STATE_HOME"); absolute(state)) {
    out.directory = *state + "/tavo-rex";
    return out;
  }
  // The user's own home: from HOME, else from the user database; never a
  // directory that other users share, such as /tmp.
  std::optional<std::string> home = environment("HOME");
  if (!absolute(home)) home = userHome ? userHome() : std::string();
  if (absolute(home)) out.directory = *home + "/.local/state/tavo-rex";
  return out;
}

bool journalDirectoryIsPrivate(const std::string& dir) {
  struct stat st {};
  if (dir.empty() || ::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

std::string keyedPath(const std::string& directory, uint64_t device, uint64_t inode,
                      const char* suffix) {
  char name[64];
  std::snprintf(name, sizeof name, "/%llx-%llx%s", static_cast<unsigned long long>(device),
                static_cast<unsigned long long>(inode), suffix);
  return directory + name;
}

std::string journalPathFor(const Settings& settings, uint64_t device, uint64_t inode) {
  return keyedPath(settings.directory, device, inode, ".journal");
}

std::vector<std::string> listJournals(const Settings& settings) {
  // The program's own journals of ended operations are not left behind.
  waitForJournalFlushes();
  std::vector<std::string> out;
  const std::string& dir = settings.directory;
  // Journals are only taken from a directory no other user can write to.
  if (!journalDirectoryIsPrivate(dir)) return out;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return out;
  while (const dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.size() > 8 && name.ends_with(".journal")) out.push_back(dir + "/" + name);
  }
  ::closedir(d);
  return out;
}

Journal::~Journal() {
  // A journal still open here belongs to an operation that did not end:
  // it stays on the disk for the next start.
  retireJournalFlusher(std::move(flusher_), FlusherEnd::Keep);
  journal_ = {};
}

void Journal::startFlushes() {
  // Without a thread (no descriptor to spare) the flushes are made in line.
  if (sync_ == JournalSync::Bounded)
    flusher_ = startJournalFlusher(file_->fd(), journal_.fd(), path_);
}

int Journal::begin(storage::File& file, JournalIntent intent, const Settings& settings) {
  // An ended operation's journal of this file may still be waiting.
  waitForJournalFlushes();
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) return errno;
  intent.device = st.st_dev;
  intent.inode = st.st_ino;
  intent.sizeBefore = st.st_size;
  intent.mtimeSec = st.st_mtim.tv_sec;
  intent.mtimeNsec = st.st_mtim.tv_nsec;
  const std::string& dir = settings.directory;
  if (dir.empty()) return noPlace(ENOENT);
  if (int err = makeDirectories(dir); err != 0) return noPlace(err);
  // A directory that another user owns or may write to could hand back a
  // journal of theirs: none is written there.
  if (!journalDirectoryIsPrivate(dir)) return noPlace(EPERM);
  path_ = journalPathFor(settings, st.st_dev, st.st_ino);
  file_ = &file;
  intent_ = std::move(intent);
  sync_ = settings.sync;
  lastFlushMs_ = nowMs();
  if (std::optional<int> r = createUnnamed(dir)) return *r;
  return createUnderOwnName(dir);
}

std::optional<int> Journal::createUnnamed(const std::string& dir) {
  // The journal is written unnamed and gets its name only once its record
  // and first checkpoint are in it: a program killed in between leaves no
  // journal that cannot be read. Where the file system (or /proc) does not
  // allow that, nothing is returned and it is written under a name.
  journal_.adopt(storage::UniqueFd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)));
  if (!journal_.isOpen()) return std::nullopt;
  // Locked while the operation runs and until its last flush: a program
  // starting meanwhile leaves the journal alone.
  (void)::flock(journal_.fd(), LOCK_EX);
  if (int err = writeStart(); err != 0) {
    journal_ = {};
    return err > 0 ? noPlace(err) : err;
  }
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", journal_.fd());
  // Linking never replaces a journal left by an unfinished operation.
  if (::linkat(AT_FDCWD, self, AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0) return named(dir);
  const int err = errno;
  journal_ = {};
  if (err == EEXIST) return JOURNAL_EXISTS;
  return std::nullopt;
}

int Journal::createUnderOwnName(const std::string& dir) {
  // Written and locked under a name of its own that recovery does not look
  // at, then linked under its name (never over a journal left by an
  // unfinished operation).
  const std::string making = path_ + "-" + std::to_string(::getpid());
  ::unlink(making.c_str());
  storage::UniqueFd made(
      ::open(making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!made.valid()) return noPlace(errno);
  journal_.adopt(std::move(made));
  (void)::flock(journal_.fd(), LOCK_EX);
  int err = writeStart();
  if (err == 0 && ::link(making.c_str(), path_.c_str()) != 0)
    err = errno == EEXIST ? JOURNAL_EXISTS : errno;
  ::unlink(making.c_str());
  if (err != 0) {
    journal_ = {};
    return err > 0 ? noPlace(err) : err;
  }
  return named(dir);
}

int Journal::writeStart() {
  seq_ = 0;
  int err = writeRecord();
  if (err == 0) err = checkpoint(0, 0);
  if (err == 0 && sync_ != JournalSync::None) err = journal_.flushData();
  if (err != 0) return err;
  lastFlushMs_ = nowMs();
  return 0;
}

int Journal::named(const std::string& dir) {
  // The journal's name reaches the disk before the first byte of the file
  // moves.
  if (sync_ != JournalSync::None) {
    if (int err = storage::flushDirectory(dir); err != 0) {
      discard();
      return err;
    }
  }
  startFlushes();
  return 0;
}

int Journal::resume(storage::File& file, storage::File journalFile, const LoadedJournal& loaded,
                    const Settings& settings) {
  waitForJournalFlushes();
  const JournalCheckpoint& last = loaded.checkpoint;
  journal_ = std::move(journalFile);
  file_ = &file;
  path_ = loaded.path;
  intent_ = loaded.intent;
  sync_ = settings.sync;
  slotBase_ = recordArea(encodeRecord(intent_).size());
  seq_ = last.seq;
  lastWritten_ = Written{last.writtenOffset, last.writtenLength, last.writtenDigest};
  lastDone_ = last.done;
  lastFlushDone_ = last.done;
  lastFlushMs_ = nowMs();
  if (intent_.op == JournalOp::Replace && intent_.version < JOURNAL_LAYOUT) {
    if (int err = upgradeReplace(last); err != 0) return err;
  } else if (intent_.op == JournalOp::Replace) {
    // Goes on naming the record the checkpoint names, until the next one
    // is kept in the other area with the positions of this one as its
    // check.
    lastWritten_ = {};
    namedRewrite_ = Written{last.writtenOffset, last.writtenLength, last.writtenDigest};
    rewriteArea_ = loaded.rewriteArea == 0 ? 1 : 0;
    lastRewriteAt_ = loaded.rewriteAt;
    lastRewrite_ =
        last.writtenOffset == static_cast<int64_t>(last.seq) ? loaded.redo : loaded.check;
  }
  startFlushes();
  return 0;
}

int Journal::upgradeReplace(const JournalCheckpoint& last) {
  // First a checkpoint at the same place that keeps nothing and names no
  // range: both layouts read it alike (the kept bytes of the layout before
  // are written back already). Then the record says this layout.
  lastWritten_ = {};
  JournalCheckpoint c{++seq_, last.phase, last.done, last.carry, last.changes};
  if (int err = writeSlot(c); err != 0) return noPlace(err);
  // No header of the kept bytes of the layout before, nor their data, is
  // left where this layout's headers go.
  const uint8_t wiped[2 * KEPT_HEADER] = {};
  if (int err = journal_.writeAt(wiped, sizeof wiped, rewriteHeaderAt(slotBase_, 0)); err != 0)
    return noPlace(err);
  if (sync_ != JournalSync::None) {
    if (int err = journal_.flushData(); err != 0) return err;
  }
  intent_.version = JOURNAL_LAYOUT;
  if (int err = writeRecord(); err != 0) return noPlace(err);
  if (sync_ != JournalSync::None) {
    if (int err = journal_.flushData(); err != 0) return err;
  }
  return 0;
}

int Journal::writeRecord() {
  std::vector<uint8_t> rec = encodeRecord(intent_);
  slotBase_ = recordArea(rec.size());
  return journal_.writeAt(rec.data(), static_cast<int64_t>(rec.size()), 0);
}

int Journal::keepChunk(int64_t source, int64_t dest, const uint8_t* data, int64_t n) {
  if (!journal_.isOpen()) return 0;
  // A chunk whose write leaves its own source alone can be read again.
  if (dest < source + n && source < dest + n) {
    const int64_t at = slotBase_ + KEPT_OFFSET;
    if (int err = journal_.writeAt(data, n, at + KEPT_HEADER); err != 0) return noPlace(err);
    uint8_t head[KEPT_HEADER];
    encodeKeptHeader(head, seq_, source, n);
    if (int err = journal_.writeAt(head, KEPT_HEADER, at); err != 0) return noPlace(err);
    if (sync_ == JournalSync::Every) {
      if (int err = journal_.flushData(); err != 0) return err;
    }
  }
  // The chunk is written next, at its destination (a chunk beyond the
  // limit of a checkpoint's range counts by its first bytes).
  const int64_t counted = std::min(n, KEPT_LIMIT);
  movedChunk_ = Written{dest, counted, contentDigest(data, counted)};
  written_ = true;
  return 0;
}

int Journal::keepReplace(std::span<const int64_t> positions, int width,
                         std::span<const uint8_t> coded) {
  if (!journal_.isOpen() || positions.empty() || width <= 0) return 0;
  // The check: the positions kept last whose bytes this chunk's writes do
  // not reach (an occurrence of the chunk before may run into this one's
  // first block).
  size_t checked = lastRewrite_.positions.size();
  while (checked > 0 && lastRewrite_.positions[checked - 1] + width > positions[0]) --checked;
  std::vector<uint8_t>& rec = rewriteRecord_;
  rec.clear();
  // Mostly the part kept last as it was encoded; cut, it is encoded again.
  if (checked == lastRewrite_.positions.size() && !lastPart_.empty()) {
    rec.assign(lastPart_.begin(), lastPart_.end());
  } else {
    storage::codePositions(rec, std::span<const int64_t>(lastRewrite_.positions.data(), checked),
                           width);
  }
  const auto checkLength = static_cast<int64_t>(rec.size());
  if (coded.empty()) {
    storage::codePositions(rec, positions, width);
  } else {
    rec.insert(rec.end(), coded.begin(), coded.end());
  }
  const auto n = static_cast<int64_t>(rec.size());
  if (n > KEPT_LIMIT) return noPlace(EFBIG);
  // The header first: it names the checkpoint still to come, so the
  // record counts only once that checkpoint is written. The area holds
  // the record before the last, which no checkpoint names any more.
  // The record named now (the last one) stays whole: the data go where
  // they do not overlap it.
  const int64_t dataAt = rewriteDataAt(slotBase_, lastRewriteAt_, namedRewrite_.length, n);
  const RewriteHeader h{seq_ + 1, checkLength, n - checkLength, contentDigest(rec.data(), n),
                        dataAt};
  uint8_t head[KEPT_HEADER];
  encodeRewriteHeader(head, h);
  if (int err = journal_.writeAt(head, KEPT_HEADER, rewriteHeaderAt(slotBase_, rewriteArea_));
      err != 0)
    return noPlace(err);
  if (int err = journal_.writeAt(rec.data(), n, dataAt); err != 0) return noPlace(err);
  // On a disk that reorders writes, the record is down before the
  // checkpoint that names it.
  if (sync_ == JournalSync::Every) {
    if (int err = journal_.flushData(); err != 0) return err;
  }
  namedRewrite_ = Written{static_cast<int64_t>(seq_ + 1), n, h.digest};
  lastRewriteAt_ = dataAt;
  rewriteArea_ ^= 1;
  lastRewrite_.positions.assign(positions.begin(), positions.end());
  lastRewrite_.width = width;
  lastPart_.assign(rec.begin() + checkLength, rec.end());
  // The chunk is written next.
  written_ = true;
  return 0;
}

void Journal::noteWrite(int64_t offset, const uint8_t* data, int64_t n) {
  if (!journal_.isOpen() || n <= 0) return;
  // The most a checkpoint names; a chunk is never longer in the program.
  const int64_t counted = std::min(n, KEPT_LIMIT);
  noted_ = Written{offset + n - counted, counted, contentDigest(data + n - counted, counted)};
}

void Journal::noteWritten(int64_t done) {
  if (movedChunk_) {
    // A move: the chunk written at its destination.
    lastWritten_ = *movedChunk_;
    movedChunk_.reset();
  } else if (intent_.op == JournalOp::Replace) {
    // Replace all names its rewrite record, which holds its check.
    lastWritten_ = namedRewrite_;
  } else if (intent_.op == JournalOp::Modify && done > lastDone_) {
    // A case change writes its chunk before it says how far it got, and
    // notes the chunk's bytes first.
    lastWritten_ = noted_ && noted_->offset + noted_->length == done ? *noted_ : Written{};
    noted_.reset();
  }
  lastDone_ = done;
}

bool Journal::fileUntouched() const {
  // Moves and replace all tell the journal before every write; a modify
  // writes before its checkpoint.
  return !written_ && (intent_.op != JournalOp::Modify || seq_ <= 1);
}

int Journal::checkpoint(uint32_t phase, int64_t done, int64_t carry, int64_t changes) {
  if (!journal_.isOpen()) return 0;
  // With a flushing thread beside it the operation never flushes: the
  // thread does, every second.
  const bool due = !flusher_ && (done - lastFlushDone_ >= FLUSH_BYTES || done < lastFlushDone_ ||
                                 nowMs() - lastFlushMs_ >= FLUSH_MS);
  const bool inLine = sync_ == JournalSync::Every || (sync_ == JournalSync::Bounded && due);
  // The file's chunks reach the disk before the checkpoint that counts them.
  if (inLine && seq_ > 0) {
    if (int err = file_->flushData(); err != 0) return err;
  } else if (sync_ == JournalSync::Bounded && !flusher_ && seq_ > 0) {
    // The disk writes while the operation goes on; the next flush waits less.
    file_->startWriteback();
  }
  noteWritten(done);
  JournalCheckpoint c{++seq_, phase, done, carry, changes};
  c.writtenOffset = lastWritten_.offset;
  c.writtenLength = lastWritten_.length;
  c.writtenDigest = lastWritten_.digest;
  if (int err = writeSlot(c); err != 0) return noPlace(err);
  if (inLine && seq_ > 1) {
    if (int err = journal_.flushData(); err != 0) return err;
    lastFlushDone_ = done;
    lastFlushMs_ = nowMs();
  }
  return 0;
}

int Journal::writeSlot(const JournalCheckpoint& c) {
  uint8_t slot[SLOT_SIZE];
  encodeCheckpoint(slot, c);
  return journal_.writeAt(slot, SLOT_SIZE, slotBase_ + (c.seq % 2) * SLOT_SIZE);
}

int Journal::finish() {
  if (!journal_.isOpen()) return 0;
  if (flusher_) {
    // Nothing is left to redo: the thread flushes the file, then removes
    // the journal.
    if (int err = writeSlot(JournalCheckpoint{++seq_, JOURNAL_PHASE_ENDED, 0, 0, 0}); err != 0)
      return err;
    retireJournalFlusher(std::move(flusher_), FlusherEnd::Remove);
    journal_ = {};
    return 0;
  }
  if (sync_ != JournalSync::None) {
    if (int err = file_->flushData(); err != 0) return err;
  }
  discard();
  return 0;
}

void Journal::discard() {
  if (!journal_.isOpen()) return;
  retireJournalFlusher(std::move(flusher_), FlusherEnd::Drop);
  // The name goes while the lock is held, so that no other program takes
  // the journal in between.
  ::unlink(path_.c_str());
  journal_ = {};
}

int checkJournalTarget(const storage::File& file, const LoadedJournal& j) {
  const storage::File::Stamp st = file.stamp();
  if (!st.valid) return EBADF;
  const JournalIntent& in = j.intent;
  if (st.device != in.device || st.inode != in.inode) return JOURNAL_REPLACED;
  if (st.modifiedSec < in.mtimeSec ||
      (st.modifiedSec == in.mtimeSec && st.modifiedNsec < in.mtimeNsec))
    return JOURNAL_REPLACED;
  const int64_t size = st.size;
  bool fits = size == in.sizeBefore;
  if (in.op == JournalOp::Insert) fits = fits || size == in.sizeBefore + in.length;
  if (in.op == JournalOp::Delete) fits = fits || size == in.sizeBefore - in.length;
  if (!fits) return JOURNAL_REPLACED;
  // The bytes written last before the checkpoint: a file of the same name,
  // inode, size and times (a copy put back with its times, or from a file
  // system of another clock) does not hold them.
  const JournalCheckpoint& c = j.checkpoint;
  if (in.op == JournalOp::Replace && in.version >= JOURNAL_LAYOUT) {
    // The bytes the check positions were given: writing them again changes
    // nothing (where a later occurrence overlaps an earlier one, the later
    // one's bytes stand, as they were written).
    const JournalRewrite& check = j.check;
    if (check.empty()) return 0;
    const int64_t from = check.positions.front();
    const int64_t n = check.positions.back() + check.width - from;
    if (from > size || n > size - from) return JOURNAL_REPLACED;
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    if (int err = readRange(file.fd(), bytes.data(), n, from); err != 0) return err;
    std::vector<uint8_t> written = bytes;
    applyRewrite(written.data(), from, check, in.replacement);
    return written == bytes ? 0 : JOURNAL_REPLACED;
  }
  if (c.writtenLength == 0) return 0;
  if (c.writtenOffset > size || c.writtenLength > size - c.writtenOffset) return JOURNAL_REPLACED;
  std::vector<uint8_t> bytes(static_cast<size_t>(c.writtenLength));
  if (int err = readRange(file.fd(), bytes.data(), c.writtenLength, c.writtenOffset); err != 0)
    return err;
  return contentDigest(bytes.data(), c.writtenLength) == c.writtenDigest ? 0 : JOURNAL_REPLACED;
}

int writeRewrite(storage::File& file, const JournalRewrite& rewrite,
                 const std::string& replacement) {
  if (rewrite.empty()) return 0;
  if (static_cast<size_t>(rewrite.width) > replacement.size()) return EINVAL;
  // The range the positions cover, read, written over in memory and
  // written back: the bytes between the occurrences are written as they
  // stand, as the chunk's own write did.
  const int64_t from = rewrite.positions.front();
  const int64_t n = rewrite.positions.back() + rewrite.width - from;
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  if (int err = readRange(file.fd(), bytes.data(), n, from); err != 0)
    return err == JOURNAL_REPLACED ? EIO : err;
  applyRewrite(bytes.data(), from, rewrite, replacement);
  return file.writeAt(bytes.data(), n, from);
}

}  // namespace tavo::journal

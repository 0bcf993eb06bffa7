// A record file: opening it (only a private regular file of the user's own,
// locked while the program holds it), loading and checking it, appending
// entries, and the state slots that say which entries are applied and what
// step is under way.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <dirent.h>
#include <thread>

#include "journal/journal.h"
#include "storage/faults.h"
#include "undo/mapped_store.h"
#include "undo/record_format.h"
#include "undo/undo.h"

namespace tavo::undo {

using namespace format;

namespace {

// zstd's fastest level that still finds long runs: the record must not
// slow the change down.
constexpr int COMPRESSION_LEVEL = 1;
constexpr int WINDOW_LOG = 15;
// Shorter segments are kept as they are: a written block's few hundred
// bytes would gain a little room for more time than the write itself.
constexpr size_t COMPRESS_FROM = 4096;
// The sample that tells whether a segment compresses.
constexpr size_t SAMPLE = 4096;
// The room made at a time: the entries of some 280 written blocks.
constexpr int64_t ROOM_BYTES = int64_t{256} << 10;
// The stretch of the record mapped at a time for its room: mapped once
// for many rooms, since unmapping costs about as much as the pages' use.
constexpr int64_t WINDOW_BYTES = int64_t{64} << 20;
// What storeInRoom returns when the entry is to be written with a call.
constexpr int NO_ROOM = -1;

// Makes the directory and its missing parents, mode 0700.
int makeDirectory(const std::string& dir) {
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    if (::mkdir(dir.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

int readFully(const storage::File& f, uint8_t* p, int64_t n, int64_t at) {
  const int64_t got = f.readAt(p, n, at);
  if (got < 0) return static_cast<int>(-got);
  return got == n ? 0 : UNDO_DAMAGED;
}

}  // namespace

Stamp stampOf(const storage::File::Stamp& st) {
  if (!st.valid) return Stamp{};
  return Stamp{st.size, st.modifiedSec, st.modifiedNsec};
}

Settings settingsFrom(const std::string& journalDirectory, const std::optional<std::string>& mib,
                      std::string& problem) {
  Settings out;
  if (!journalDirectory.empty()) out.directory = journalDirectory + "/undo";
  problem.clear();
  if (!mib) return out;
  const std::string& v = *mib;
  bool digits = !v.empty() && v.size() <= 7 &&
                std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
  const int64_t n = digits ? std::stoll(v) : -1;
  if (!digits || n > UNDO_MOST_MIB) {
    problem = "TAVO_UNDO_MIB=" + v.substr(0, 20) + (v.size() > 20 ? "..." : "") +
              " is not a number of MiB from 0 to " + std::to_string(UNDO_MOST_MIB);
    return out;
  }
  out.limit = n * UNDO_MIB;
  return out;
}

std::string recordPathFor(const Settings& settings, uint64_t device, uint64_t inode) {
  return journal::keyedPath(settings.directory, device, inode, ".undo");
}

std::vector<std::string> listRecords(const Settings& settings) {
  std::vector<std::string> out;
  if (!journal::journalDirectoryIsPrivate(settings.directory)) return out;
  DIR* d = ::opendir(settings.directory.c_str());
  if (d == nullptr) return out;
  while (const dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.size() > 5 && name.ends_with(".undo")) out.push_back(settings.directory + "/" + name);
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

std::string undoErrorText(int code, const Settings& settings) {
  switch (code) {
    case UNDO_NO_PLACE:
      return "No undo record can be kept in " +
             (settings.directory.empty() ? std::string("a home directory") : settings.directory) +
             " (not a private directory of your own)";
    case UNDO_BUSY: return "Another running program holds the undo record of this file";
    case UNDO_DAMAGED: return "The undo record is damaged; it was set aside";
    case UNDO_OFF: return "No undo record is kept (TAVO_UNDO_MIB=0)";
    case UNDO_NONE: return "No change of this file is on record";
    default: return storage::errorText(code);
  }
}

int loadRecord(const storage::File& record, LoadedRecord& out) {
  out = LoadedRecord{};
  const int64_t size = record.size();
  if (size < 0) return static_cast<int>(-size);
  if (size < ENTRIES_AT) return UNDO_DAMAGED;
  std::vector<uint8_t> area(static_cast<size_t>(ENTRIES_AT));
  if (int err = readFully(record, area.data(), ENTRIES_AT, 0); err != 0) return err;
  if (!decodeHead(area.data(), HEAD_AREA, out.device, out.inode, out.path)) return UNDO_DAMAGED;
  bool any = false;
  int64_t count = 0;
  for (int i = 0; i < 2; ++i) {
    LoadedRecord r;
    int64_t n = 0;
    if (!decodeSlot(area.data() + SLOTS_AT + i * SLOT_SIZE, i, r, n)) continue;
    if (any && r.seq < out.seq) continue;
    any = true;
    out.seq = r.seq;
    out.first = r.first;
    out.end = r.end;
    out.applied = r.applied;
    out.pending = r.pending;
    out.pendingIndex = r.pendingIndex;
    out.pendingStamp = r.pendingStamp;
    out.fileStamp = r.fileStamp;
    count = n;
  }
  // A record cut short of its live entries is refused.
  if (!any || out.end > size) return UNDO_DAMAGED;
  int64_t at = out.first;
  uint8_t head[ENTRY_HEAD];
  while (at < out.end) {
    if (static_cast<int64_t>(out.entries.size()) >= count) return UNDO_DAMAGED;
    if (out.end - at < ENTRY_HEAD) return UNDO_DAMAGED;
    if (int err = readFully(record, head, ENTRY_HEAD, at); err != 0) return err;
    EntryHead e;
    if (!decodeEntryHead(head, e)) return UNDO_DAMAGED;
    if (e.storedBytes > out.end - at - ENTRY_HEAD) return UNDO_DAMAGED;
    e.offset = at;
    at += ENTRY_HEAD + e.storedBytes;
    out.entries.push_back(std::move(e));
  }
  if (static_cast<int64_t>(out.entries.size()) != count) return UNDO_DAMAGED;
  if (out.pending == Pending::Undo && out.pendingIndex + 1 != out.applied) return UNDO_DAMAGED;
  if (out.pending == Pending::Redo && out.pendingIndex != out.applied) return UNDO_DAMAGED;
  return 0;
}

void Record::Unmap::operator()(uint8_t* p) const { (void)::munmap(p, HEAD_AREA); }

void Record::UnmapRoom::operator()(uint8_t* p) const { (void)::munmap(p, WINDOW_BYTES); }

Record::~Record() { close(); }

namespace {

// True on a file system that writes a file's blocks in place: a store to
// a page of the file that has been written needs no new block, so it
// cannot fail for a full disk (which a mapping would report as SIGBUS).
// Copy-on-write and log-structured ones (btrfs, ZFS, F2FS) and network
// ones are not.
bool writesInPlace(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  constexpr int64_t EXT = 0xEF53;
  constexpr int64_t TMPFS = 0x01021994;
  constexpr int64_t XFS = 0x58465342;
  const auto type = static_cast<int64_t>(fs.f_type);
  return type == EXT || type == TMPFS || type == XFS;
}

}  // namespace

void Record::mapSlots() {
  // The record never gets shorter than its entries' start while it is
  // held, so the page stays inside it. Without a mapping the slots are
  // written with calls.
  if (!writesInPlace(fd_.fd())) {
    slots_.reset();
    return;
  }
  void* p = ::mmap(nullptr, HEAD_AREA, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.fd(), SLOTS_AT);
  slots_.reset(p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p));
}

int Record::open(const Settings& settings, const storage::File& file, const std::string& path,
                 bool create) {
  close();
  settings_ = settings;
  if (settings.limit <= 0) return UNDO_OFF;
  const std::string& dir = settings.directory;
  if (dir.empty()) return UNDO_NO_PLACE;
  const std::string parent = dir.substr(0, dir.rfind('/'));
  for (const std::string& d : {parent, dir}) {
    if (d.empty()) return UNDO_NO_PLACE;
    if (!create && !storage::File::entryStampOf(d).valid) return UNDO_NONE;
    if (makeDirectory(d) != 0) return UNDO_NO_PLACE;
    // A directory another user owns or may write to could hand back a
    // record of theirs: none is kept there.
    if (!journal::journalDirectoryIsPrivate(d)) return UNDO_NO_PLACE;
  }
  const storage::File::Stamp st = file.stamp();
  if (!st.valid) return EBADF;
  recordPath_ = recordPathFor(settings, st.device, st.inode);
  if (!create && !storage::File::entryStampOf(recordPath_).valid &&
      !(::access(recordPath_.c_str(), F_OK) == 0))
    return UNDO_NONE;
  storage::UniqueFd fd(::open(recordPath_.c_str(),
                              O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  if (!fd.valid()) {
    // A link, a FIFO or a directory in the record's place is not ours.
    if (errno == ELOOP || errno == EISDIR || errno == ENXIO) {
      refuse();
      return UNDO_DAMAGED;
    }
    return errno;
  }
  struct stat rs {};
  if (::fstat(fd.get(), &rs) != 0) return errno;
  fd_.adopt(std::move(fd));
  if (!S_ISREG(rs.st_mode) || rs.st_uid != ::geteuid() || (rs.st_mode & 077) != 0) {
    refuse();
    return UNDO_DAMAGED;
  }
  // Held while this program has the file open: another program that edits
  // the same file keeps no record meanwhile.
  if (::flock(fd_.fd(), LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EAGAIN)) {
    fd_ = {};
    return UNDO_BUSY;
  }
  if (rs.st_size == 0) {
    // A new record: the head and an empty state.
    state_ = LoadedRecord{};
    state_.device = st.device;
    state_.inode = st.inode;
    state_.path = path;
    state_.first = state_.end = ENTRIES_AT;
    state_.fileStamp = stampOf(st);
    std::vector<uint8_t> head = encodeHead(st.device, st.inode, path);
    int err = fd_.writeAt(head.data(), static_cast<int64_t>(head.size()), 0);
    if (err == 0) err = writeSlot();
    if (err == 0) err = fd_.setSize(ENTRIES_AT);
    if (err != 0) {
      fd_ = {};
      (void)::unlink(recordPath_.c_str());
      return err;
    }
    mapSlots();
    return 0;
  }
  int err = loadRecord(fd_, state_);
  if (err == 0 && (state_.device != st.device || state_.inode != st.inode)) err = UNDO_DAMAGED;
  if (err == UNDO_DAMAGED) refuse();
  if (err != 0) fd_ = {};
  if (err == 0) mapSlots();
  return err;
}

void Record::close() {
  if (isOpen()) (void)settle();
  // The room past the entries goes back (after a kill it stays, and is
  // used or cut by the next program that holds the record).
  room_.reset();
  slotBehind_ = false;
  if (isOpen() && state_.pending == Pending::None && fd_.size() > state_.end)
    (void)fd_.setSize(state_.end);
  slots_.reset();
  fd_ = {};
  roomRefused_ = false;
  state_ = LoadedRecord{};
  buildStarted_ = false;
}

void Record::refuse() {
  slotBehind_ = false;
  room_.reset();
  slots_.reset();
  fd_ = {};
  std::string aside = recordPath_ + ".refused";
  for (int n = 2; storage::File::entryStampOf(aside).valid && n < 1000; ++n)
    aside = recordPath_ + ".refused." + std::to_string(n);
  (void)::rename(recordPath_.c_str(), aside.c_str());
  state_ = LoadedRecord{};
}

int Record::settle() {
  if (!slotBehind_ || buildStarted_) return 0;
  return writeSlot();
}

int Record::writeSlot() {
  slotBehind_ = false;
  ++state_.seq;
  // The index of a step or change means nothing once none is pending, and
  // may lie past the entries left (all forgotten, the oldest dropped):
  // a slot that kept it would be refused on reading.
  if (state_.pending == Pending::None) state_.pendingIndex = 0;
  uint8_t slot[SLOT_SIZE];
  encodeSlot(slot, state_, static_cast<int64_t>(state_.entries.size()));
  const int64_t at = static_cast<int64_t>(state_.seq % 2) * SLOT_SIZE;
  if (slots_) {
    if (storeMapped(slots_.get() + at, {slot}) == 0) return 0;
    // The page could not be stored (the record cut short under it): the
    // slots are written with calls from here on.
    slots_.reset();
    room_.reset();
    roomRefused_ = true;
  }
  return fd_.writeAt(slot, SLOT_SIZE, SLOTS_AT + at);
}

int Record::dropFirst(size_t drop) {
  std::deque<EntryHead>& e = state_.entries;
  if (drop == 0) return 0;
  const int64_t before = state_.first;
  state_.first = drop < e.size() ? e[drop].offset : state_.end;
  e.erase(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(drop));
  state_.applied = std::max<int64_t>(0, state_.applied - static_cast<int64_t>(drop));
  if (int err = writeSlot(); err != 0) return err;
  // The dropped entries' space goes back to the file system where it can.
  const int64_t from = (before + 4095) / 4096 * 4096;
  const int64_t to = state_.first / 4096 * 4096;
  if (to > from)
    (void)::fallocate(fd_.fd(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, from, to - from);
  return 0;
}

int Record::dropOldest(int64_t room) {
  // The oldest entries go until the live ones and `room` fit the limit.
  const std::deque<EntryHead>& e = state_.entries;
  size_t drop = 0;
  while (drop < e.size() && state_.end - e[drop].offset + room > settings_.limit) ++drop;
  return dropFirst(drop);
}

int Record::beginChange(const EntryHead& head, const Stamp& before, int64_t raw, bool whole) {
  if (!isOpen()) return EBADF;
  std::deque<EntryHead>& e = state_.entries;
  const size_t had = e.size();
  // A file changed since the record last left it: its entries no longer
  // apply. The redo entries go in any case.
  if (state_.fileStamp != before) state_.applied = 0;
  e.resize(static_cast<size_t>(state_.applied));
  state_.end = e.empty() ? state_.first : e.back().offset + ENTRY_HEAD + e.back().storedBytes;
  if (e.empty()) state_.first = state_.end = ENTRIES_AT;
  // The slot stops counting dropped entries before their bytes are
  // written over.
  if (e.size() != had) {
    if (int err = writeSlot(); err != 0) return err;
  }
  if (int err = dropOldest(ENTRY_HEAD + raw); err != 0) return err;
  if (e.empty()) state_.first = state_.end = ENTRIES_AT;
  state_.pendingIndex = static_cast<int64_t>(e.size());
  state_.pendingStamp = before;
  building_ = head;
  building_.rawBytes = building_.storedBytes = building_.segments = 0;
  building_.offset = state_.end;
  buildEnd_ = state_.end + ENTRY_HEAD;
  buildStarted_ = true;
  whole_ = whole;
  heldOff_ = false;
  held_.clear();
  // An entry written whole before its change is marked pending only once
  // it is written (sealEntry): a program that dies before leaves nothing
  // pending. One that grows as its change runs is pending from here on,
  // and whatever lay here (a dropped redo entry) is no sealed entry.
  if (whole) return 0;
  state_.pending = Pending::Change;
  if (int err = writeSlot(); err != 0) return err;
  uint8_t blank[ENTRY_HEAD] = {};
  return fd_.writeAt(blank, ENTRY_HEAD, building_.offset);
}

namespace {

// A compression context kept small, as each thread keeps one: a window
// of 32 KiB (a segment's runs lie close together) and the level's other
// settings. Null when none could be made.
ZSTD_CCtx* makeContext() {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  if (c != nullptr &&
      (ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, COMPRESSION_LEVEL)) ||
       ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, WINDOW_LOG)))) {
    ZSTD_freeCCtx(c);
    c = nullptr;
  }
  return c;
}

// The thread's own context: segments are made on the threads that list a
// replace's positions as well.
ZSTD_CCtx* threadContext() {
  thread_local const std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> owner(makeContext(),
                                                                               &ZSTD_freeCCtx);
  return owner.get();
}

// The head of a segment of `raw` into `out`, and its bytes compressed
// after the head where that makes them shorter: the bytes to store after
// the head (out's, or raw's own).
std::span<const uint8_t> packSegment(std::span<const uint8_t> raw, bool compress,
                                     std::vector<uint8_t>& out) {
  SegmentHead sh;
  sh.raw = static_cast<uint32_t>(raw.size());
  const size_t bound = ZSTD_compressBound(raw.size());
  out.resize(static_cast<size_t>(SEGMENT_HEAD) + std::max(bound, raw.size()));
  uint8_t* body = out.data() + SEGMENT_HEAD;
  size_t stored = raw.size();
  ZSTD_CCtx* cctx = compress ? threadContext() : nullptr;
  // Bytes that do not compress (random case patterns, compressed data)
  // are told by a sample and kept as they are: trying the whole of them
  // would cost more than the change itself.
  bool worth = compress && raw.size() >= COMPRESS_FROM && cctx != nullptr;
  if (worth && raw.size() > 4 * SAMPLE) {
    const size_t n = ZSTD_compress2(cctx, body, bound, raw.data(), SAMPLE);
    worth = !ZSTD_isError(n) && n < SAMPLE * 7 / 8;
  }
  if (worth) {
    const size_t n = ZSTD_compress2(cctx, body, bound, raw.data(), raw.size());
    if (!ZSTD_isError(n) && n < raw.size()) {
      stored = n;
      sh.compressed = true;
    }
  }
  sh.stored = static_cast<uint32_t>(stored);
  const uint8_t* from = sh.compressed ? body : raw.data();
  sh.digest = journal::contentDigest(from, static_cast<int64_t>(stored));
  encodeSegmentHead(out.data(), sh);
  return {from, stored};
}

}  // namespace

void makeSegment(std::span<const uint8_t> raw, std::vector<uint8_t>& out) {
  out.clear();
  if (raw.empty() || static_cast<int64_t>(raw.size()) > SEGMENT_LIMIT) return;
  const std::span<const uint8_t> body = packSegment(raw, true, out);
  if (body.data() == raw.data()) std::memcpy(out.data() + SEGMENT_HEAD, raw.data(), raw.size());
  out.resize(static_cast<size_t>(SEGMENT_HEAD) + body.size());
}

int64_t madeSegmentRaw(std::span<const uint8_t> made) {
  SegmentHead sh;
  if (made.size() < static_cast<size_t>(SEGMENT_HEAD) || !decodeSegmentHead(made.data(), sh) ||
      made.size() != static_cast<size_t>(SEGMENT_HEAD) + sh.stored)
    return -1;
  return sh.raw;
}

int Record::addSegment(std::span<const uint8_t> raw, bool compress) {
  if (!buildStarted_) return EBADF;
  if (raw.empty()) return 0;
  if (static_cast<int64_t>(raw.size()) > SEGMENT_LIMIT) return EINVAL;
  const std::span<const uint8_t> body = packSegment(raw, compress, scratch_);
  return storeSegment(scratch_.data(), body, raw.size());
}

int Record::addMadeSegment(std::span<const uint8_t> made) {
  if (!buildStarted_) return EBADF;
  const int64_t raw = madeSegmentRaw(made);
  if (raw <= 0 || raw > SEGMENT_LIMIT) return EINVAL;
  return storeSegment(made.data(), made.subspan(static_cast<size_t>(SEGMENT_HEAD)),
                      static_cast<size_t>(raw));
}

// A segment's head and bytes after the entry's others: held to be written
// with the entry's head where it is small and written whole, else
// written now.
int Record::storeSegment(const uint8_t* head, std::span<const uint8_t> body, size_t raw) {
  const int64_t n = SEGMENT_HEAD + static_cast<int64_t>(body.size());
  if (whole_ && !heldOff_ && held_.size() + static_cast<size_t>(n) <= HELD_LIMIT) {
    // A small entry written whole is held and written with its head.
    held_.append(head, SEGMENT_HEAD);
    held_.append(body.data(), body.size());
  } else {
    // Too much to hold: what was held goes first.
    if (!held_.empty()) {
      if (int err = fd_.writeAt(held_.data(), static_cast<int64_t>(held_.size()),
                                building_.offset + ENTRY_HEAD);
          err != 0)
        return err;
      held_.clear();
    }
    heldOff_ = true;
    if (body.data() == head + SEGMENT_HEAD) {
      if (int err = fd_.writeAt(head, n, buildEnd_); err != 0) return err;
    } else {
      // Bytes kept as they are go from the caller's buffer, after the head.
      if (int err = fd_.writeAt(head, SEGMENT_HEAD, buildEnd_); err != 0) return err;
      if (int err =
              fd_.writeAt(body.data(), static_cast<int64_t>(body.size()), buildEnd_ + SEGMENT_HEAD);
          err != 0)
        return err;
    }
  }
  buildEnd_ += n;
  building_.rawBytes += static_cast<int64_t>(raw);
  building_.storedBytes += n;
  ++building_.segments;
  return 0;
}

int Record::addJoinedSegment(std::span<const uint8_t> first, std::span<const uint8_t> second) {
  if (!buildStarted_) return EBADF;
  const size_t raw = first.size() + second.size();
  const size_t n = static_cast<size_t>(SEGMENT_HEAD) + raw;
  if (!whole_ || heldOff_ || held_.size() + n > HELD_LIMIT) {
    std::vector<uint8_t> joined(first.begin(), first.end());
    joined.insert(joined.end(), second.begin(), second.end());
    return addSegment(joined, false);
  }
  if (raw == 0) return 0;
  // Straight into the held segments: no copy of its own.
  uint8_t* segment = held_.grow(n);
  uint8_t* body = segment + SEGMENT_HEAD;
  if (!first.empty()) std::memcpy(body, first.data(), first.size());
  if (!second.empty()) std::memcpy(body + first.size(), second.data(), second.size());
  SegmentHead sh;
  sh.raw = sh.stored = static_cast<uint32_t>(raw);
  sh.digest = journal::contentDigest(body, static_cast<int64_t>(raw));
  encodeSegmentHead(segment, sh);
  buildEnd_ += static_cast<int64_t>(n);
  building_.rawBytes += static_cast<int64_t>(raw);
  building_.storedBytes += static_cast<int64_t>(n);
  ++building_.segments;
  return 0;
}

bool Record::makeRoom(int64_t at, int64_t n) {
  if (room_ && at >= roomAt_ && at + n <= roomAt_ + WINDOW_BYTES && at + n <= roomEnd_) return true;
  static const int64_t page = ::sysconf(_SC_PAGESIZE);
  if (!slots_ || roomRefused_ || page <= 0) return false;
  if (!room_ || at < roomAt_ || at + n > roomAt_ + WINDOW_BYTES) {
    // A window from the page of `at` on, past the file's end: no page
    // there is stored to before it is made room.
    room_.reset();
    const int64_t from = at / page * page;
    void* p = ::mmap(nullptr, WINDOW_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.fd(), from);
    if (p == MAP_FAILED) return false;
    room_.reset(static_cast<uint8_t*>(p));
    roomAt_ = from;
    roomEnd_ = at;
  }
  // Allocated on the disk, so that no store needs a block that a full disk
  // would refuse; its pages brought into memory by writing zeros (the
  // bytes from `at` on belong to no entry), many times faster than the
  // stores' faults would. These calls go without the fault seam: where
  // they fail the entry is written with a call, which the seam sees.
  const int64_t from = std::max(roomEnd_, at);
  const int64_t to = std::min(roomAt_ + WINDOW_BYTES, from + ROOM_BYTES);
  if (to < at + n || ::fallocate(fd_.fd(), 0, from, to - from) != 0) return false;
  static uint8_t zeros[64 << 10];
  iovec parts[ROOM_BYTES / sizeof zeros];
  int count = 0;
  for (int64_t done = 0; done < to - from; done += static_cast<int64_t>(sizeof zeros)) {
    parts[count].iov_base = zeros;
    parts[count].iov_len = static_cast<size_t>(std::min<int64_t>(sizeof zeros, to - from - done));
    ++count;
  }
  if (::pwritev(fd_.fd(), parts, count, from) != to - from) return false;
  roomEnd_ = to;
  return true;
}

int Record::storeInRoom(std::span<const uint8_t> head) {
  const int64_t at = building_.offset;
  const int64_t n = ENTRY_HEAD + static_cast<int64_t>(held_.size());
  if (!makeRoom(at, n)) return NO_ROOM;
  // A store is a write of the record like the others for the fault seam
  // and the observer of writes.
  if (int err = storage::takeFault(storage::Fault::Write); err != 0) return err;
  storage::observeIo({storage::IoEvent::Kind::Write, fd_.fd(), at, head.data(), ENTRY_HEAD});
  if (!held_.empty())
    storage::observeIo({storage::IoEvent::Kind::Write, fd_.fd(), at + ENTRY_HEAD, held_.data(),
                        static_cast<int64_t>(held_.size())});
  const int err = storeMapped(room_.get() + (at - roomAt_), {head, held_.bytes()});
  if (err != 0) {
    // A page the system could not give (the record cut short under the
    // mapping, a read error): no room from here on.
    room_.reset();
    roomRefused_ = true;
    return err;
  }
  // The lines the next entry of this size will be stored to, asked for
  // now (a prefetch never faults): stored to cold, each would wait for
  // its line from memory right after the next block's calls.
  const int64_t next = at + n;
  const int64_t ahead = std::min(roomEnd_, next + n) - next;
  for (int64_t i = 0; i < ahead; i += 64)
    __builtin_prefetch(room_.get() + (next - roomAt_) + i, 1, 3);
  return 0;
}

int Record::writeEntry(const uint8_t* head) {
  const std::span<const uint8_t> h(head, static_cast<size_t>(ENTRY_HEAD));
  if (whole_ && !heldOff_) {
    if (int err = storeInRoom(h); err != NO_ROOM) return err;
  }
  if (held_.empty()) return fd_.writeAt(head, ENTRY_HEAD, building_.offset);
  // The head and the held segments in one write.
  joined_.assign(h.begin(), h.end());
  joined_.insert(joined_.end(), held_.data(), held_.data() + held_.size());
  return fd_.writeAt(joined_.data(), static_cast<int64_t>(joined_.size()), building_.offset);
}

int Record::cutTo(int64_t size) {
  if (room_ && roomEnd_ > size) room_.reset();
  return fd_.setSize(size);
}

int Record::sealEntry(bool flush) {
  if (!buildStarted_) return EBADF;
  uint8_t head[ENTRY_HEAD];
  encodeEntryHead(head, building_);
  const int written = writeEntry(head);
  held_.clear();
  if (written != 0) return written;
  if (whole_) {
    // The entry is on record: from here on the change is pending.
    state_.pending = Pending::Change;
    if (int err = writeSlot(); err != 0) return err;
  } else if (!flush) {
    // A payload that grew as its change ran is sent on its way to the disk
    // beside the program (on a descriptor of its own), so that neither
    // the change nor the flush before an undo of it waits for all of it.
    const int own = ::fcntl(fd_.fd(), F_DUPFD_CLOEXEC, 0);
    if (own >= 0) {
      std::thread([own, from = building_.offset, n = buildEnd_ - building_.offset] {
        (void)::sync_file_range(own, from, n, SYNC_FILE_RANGE_WRITE);
        ::close(own);
      }).detach();
    }
  }
  return flush ? fd_.flushData() : 0;
}

int Record::commitChange(const Stamp& after, bool later) {
  if (!buildStarted_) return EBADF;
  buildStarted_ = false;
  // The entry's head is not needed again as the one being built.
  state_.entries.push_back(std::move(building_));
  state_.end = buildEnd_;
  state_.applied = static_cast<int64_t>(state_.entries.size());
  state_.pending = Pending::None;
  state_.fileStamp = after;
  // An entry that grew as its change ran may push older ones out; the
  // newest one stays.
  const std::deque<EntryHead>& e = state_.entries;
  size_t drop = 0;
  while (drop + 1 < e.size() && state_.end - e[drop].offset > settings_.limit) ++drop;
  if (drop > 0) return dropFirst(drop);
  if (later) {
    slotBehind_ = true;
    return 0;
  }
  return writeSlot();
}

int Record::forgetAll(const Stamp& after) {
  if (!isOpen()) return EBADF;
  buildStarted_ = false;
  state_.entries.clear();
  state_.first = state_.end = ENTRIES_AT;
  state_.applied = 0;
  state_.pending = Pending::None;
  state_.fileStamp = after;
  int err = writeSlot();
  if (err == 0) err = cutTo(ENTRIES_AT);
  return err;
}

int Record::beginStep(Pending step, const Stamp& before, bool flush) {
  if (!isOpen()) return EBADF;
  state_.pending = step;
  state_.pendingIndex = step == Pending::Undo ? state_.applied - 1 : state_.applied;
  state_.pendingStamp = before;
  int err = writeSlot();
  if (err == 0 && flush) err = fd_.flushData();
  return err;
}

int Record::endStep(const Stamp& after) {
  if (!isOpen()) return EBADF;
  if (state_.pending == Pending::Undo) state_.applied = state_.pendingIndex;
  if (state_.pending == Pending::Redo) state_.applied = state_.pendingIndex + 1;
  state_.pending = Pending::None;
  state_.fileStamp = after;
  return writeSlot();
}

int Record::clearPending() {
  if (!isOpen()) return EBADF;
  const bool built = buildStarted_;
  buildStarted_ = false;
  state_.pending = Pending::None;
  int err = writeSlot();
  // What an entry given up had written past the room goes: on a full
  // disk it would keep the space the change itself (and its journal)
  // needs. The room stays for the next entries.
  const int64_t keep = room_ ? std::max(state_.end, roomEnd_) : state_.end;
  if (err == 0 && built && fd_.size() > keep) err = cutTo(keep);
  return err;
}

int Record::readSegments(const EntryHead& entry,
                         const std::function<int(std::span<const uint8_t> raw)>& each) const {
  if (!isOpen()) return EBADF;
  return readEntrySegments(fd_, entry, each);
}

int readEntrySegments(const storage::File& record, const EntryHead& entry,
                      const std::function<int(std::span<const uint8_t> raw)>& each) {
  const storage::File& fd_ = record;
  int64_t at = entry.offset + ENTRY_HEAD;
  const int64_t end = at + entry.storedBytes;
  std::vector<uint8_t> stored;
  std::vector<uint8_t> raw;
  int64_t rawTotal = 0;
  for (int64_t i = 0; i < entry.segments; ++i) {
    uint8_t head[SEGMENT_HEAD];
    if (end - at < SEGMENT_HEAD) return UNDO_DAMAGED;
    if (int err = readFully(fd_, head, SEGMENT_HEAD, at); err != 0) return err;
    SegmentHead sh;
    if (!decodeSegmentHead(head, sh) || sh.stored > end - at - SEGMENT_HEAD) return UNDO_DAMAGED;
    stored.resize(sh.stored);
    if (int err = readFully(fd_, stored.data(), sh.stored, at + SEGMENT_HEAD); err != 0)
      return err;
    if (journal::contentDigest(stored.data(), sh.stored) != sh.digest) return UNDO_DAMAGED;
    at += SEGMENT_HEAD + sh.stored;
    std::span<const uint8_t> bytes = stored;
    if (sh.compressed) {
      raw.resize(sh.raw);
      const size_t n = ZSTD_decompress(raw.data(), raw.size(), stored.data(), stored.size());
      if (ZSTD_isError(n) || n != sh.raw) return UNDO_DAMAGED;
      bytes = raw;
    }
    // Never more bytes than the head says: a delete's kept bytes are
    // written from its position on.
    if (static_cast<int64_t>(bytes.size()) > entry.rawBytes - rawTotal) return UNDO_DAMAGED;
    rawTotal += static_cast<int64_t>(bytes.size());
    if (int err = each(bytes); err != 0) return err;
  }
  if (at != end || rawTotal != entry.rawBytes) return UNDO_DAMAGED;
  return 0;
}

bool Record::adoptPendingEntry() {
  if (!isOpen() || state_.pending != Pending::Change) return false;
  uint8_t head[ENTRY_HEAD];
  if (readFully(fd_, head, ENTRY_HEAD, state_.end) != 0) return false;
  EntryHead e;
  if (!decodeEntryHead(head, e)) return false;
  const int64_t size = fd_.size();
  if (size < 0 || e.storedBytes > size - state_.end - ENTRY_HEAD) return false;
  e.offset = state_.end;
  building_ = e;
  buildEnd_ = state_.end + ENTRY_HEAD + e.storedBytes;
  buildStarted_ = true;
  return true;
}

int Record::checkSegments(const EntryHead& entry) const {
  return readSegments(entry, [](std::span<const uint8_t>) { return 0; });
}

}  // namespace tavo::undo

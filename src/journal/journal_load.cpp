// Reading a journal back: the record checked field by field, the newer of
// the two valid checkpoints, and the kept bytes when they follow it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

#include "journal/journal.h"
#include "journal/journal_format.h"
#include "storage/files.h"
#include "storage/unique_fd.h"

namespace tavo::journal {

using namespace format;

namespace {

std::array<uint32_t, 256> makeTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}

// Reads the fields of a record in order, noting when it runs past its end.
struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  bool bad = false;
  uint64_t u64() {
    if (end - p < 8) return bad = true, 0;
    uint64_t v = get64(p);
    p += 8;
    return v;
  }
  uint32_t u32() {
    if (end - p < 4) return bad = true, 0;
    uint32_t v = get32(p);
    p += 4;
    return v;
  }
  std::string str() {
    uint32_t n = u32();
    if (bad || n > STRING_LIMIT || end - p < n) return bad = true, std::string();
    std::string s(reinterpret_cast<const char*>(p), n);
    p += n;
    return s;
  }
};

}  // namespace

uint32_t crc32(const uint8_t* data, int64_t n, uint32_t crc) {
  static const std::array<uint32_t, 256> table = makeTable();
  crc = ~crc;
  for (int64_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

namespace {

// Opens a journal's name: never through a link, never waiting on a FIFO,
// and only a regular file counts.
int openJournalFile(const std::string& journalPath, int flags, storage::File& journal) {
  storage::UniqueFd fd(::open(journalPath.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) {
    if (errno == ENOENT) return JOURNAL_NONE;
    return errno == ELOOP || errno == EISDIR || errno == ENXIO ? JOURNAL_GARBAGE : errno;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return JOURNAL_GARBAGE;
  journal.adopt(std::move(fd));
  return 0;
}

}  // namespace

int openJournalForRecovery(const std::string& journalPath, storage::File& journal) {
  if (int err = openJournalFile(journalPath, O_RDWR, journal); err != 0) {
    // One that may not be written to is still read, to be reported.
    if (err != EACCES && err != EROFS) return err;
    if (int again = openJournalFile(journalPath, O_RDONLY, journal); again != 0) return again;
  }
  const int fd = journal.fd();
  // A file system without locks (ENOLCK, EOPNOTSUPP) cannot tell a running
  // program's journal; the journal is taken as it is.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno != ENOLCK && errno != EOPNOTSUPP &&
      errno != EINVAL) {
    const int err = errno == EWOULDBLOCK ? JOURNAL_BUSY : errno;
    journal = {};
    return err;
  }
  // The name may have been removed, or given to a newer journal, between
  // the open and the lock: only the journal still under its name counts.
  struct stat held {
  }, named{};
  if (::fstat(fd, &held) != 0 || held.st_nlink == 0 || ::lstat(journalPath.c_str(), &named) != 0 ||
      named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
    journal = {};
    return JOURNAL_NONE;
  }
  return 0;
}

int loadJournal(const std::string& journalPath, LoadedJournal& out) {
  storage::File journal;
  if (int err = openJournalFile(journalPath, O_RDONLY, journal); err != 0) return err;
  return loadJournal(journal, journalPath, out);
}

int loadJournal(const storage::File& journal, const std::string& journalPath, LoadedJournal& out) {
  struct stat js {};
  if (::fstat(journal.fd(), &js) != 0) return errno;
  const int64_t size = journal.size();
  if (size < 0) return static_cast<int>(-size);
  out = LoadedJournal{};
  out.path = journalPath;
  out.writtenSec = js.st_mtim.tv_sec;
  out.writtenNsec = js.st_mtim.tv_nsec;
  out.journalDevice = js.st_dev;

  // The record's head: magic, version and length.
  uint8_t head[16];
  int64_t got = journal.readAt(head, 16, 0);
  if (got < 0) return static_cast<int>(-got);
  // A journal cut inside its head still starts like one.
  if (got < 16)
    return std::memcmp(head, MAGIC, std::min<int64_t>(got, 8)) == 0 ? JOURNAL_TRUNCATED
                                                                    : JOURNAL_GARBAGE;
  if (std::memcmp(head, MAGIC, 8) != 0 || get32(head + 8) != VERSION) return JOURNAL_GARBAGE;
  const uint32_t length = get32(head + 12);
  if (length < 16 + 4 || length > 4 * STRING_LIMIT) return JOURNAL_GARBAGE;
  // A whole journal holds its record and both checkpoint slots.
  const int64_t slotBase = recordArea(length);
  if (size < slotBase + 2 * SLOT_SIZE) return JOURNAL_TRUNCATED;

  std::vector<uint8_t> rec(length);
  got = journal.readAt(rec.data(), length, 0);
  if (got != length) return got < 0 ? static_cast<int>(-got) : JOURNAL_TRUNCATED;
  if (crc32(rec.data(), length - 4) != get32(rec.data() + length - 4)) return JOURNAL_GARBAGE;
  Reader r{rec.data() + 16, rec.data() + length - 4};
  JournalIntent& in = out.intent;
  const uint32_t op = r.u32();
  in.device = r.u64();
  in.inode = r.u64();
  in.sizeBefore = static_cast<int64_t>(r.u64());
  in.mtimeSec = static_cast<int64_t>(r.u64());
  in.mtimeNsec = static_cast<int64_t>(r.u64());
  in.position = static_cast<int64_t>(r.u64());
  in.length = static_cast<int64_t>(r.u64());
  in.modifyKind = static_cast<int32_t>(r.u32());
  in.caseSensitive = r.u32() != 0;
  in.path = r.str();
  in.search = r.str();
  in.replacement = r.str();
  if (r.bad || r.p != r.end || op < 1 || op > 4 || in.path.empty() || in.path[0] != '/' ||
      in.sizeBefore < 0 || in.position < 0 || in.length < 0)
    return JOURNAL_GARBAGE;
  // Arguments no operation could have had.
  const bool move = op == 1 || op == 2;
  if (move && (in.length < 1 || in.position > in.sizeBefore ||
               (op == 2 && in.length > in.sizeBefore - in.position) ||
               (op == 1 && in.length > INT64_MAX - in.sizeBefore)))
    return JOURNAL_GARBAGE;
  if (op == 3 && (in.modifyKind < 1 || in.modifyKind > 3)) return JOURNAL_GARBAGE;
  if (op == 4 && in.search.empty()) return JOURNAL_GARBAGE;
  in.op = static_cast<JournalOp>(op);

  // The newer valid checkpoint; a journal is written with one, so none
  // at all means damage.
  uint8_t slots[2 * SLOT_SIZE];
  got = journal.readAt(slots, 2 * SLOT_SIZE, slotBase);
  if (got != 2 * SLOT_SIZE) return got < 0 ? static_cast<int>(-got) : JOURNAL_TRUNCATED;
  bool any = false;
  for (int i = 0; i < 2; ++i) {
    const uint8_t* s = slots + i * SLOT_SIZE;
    if (get64(s) != SLOT_MAGIC || crc32(s, SLOT_SIZE - 4) != get32(s + SLOT_SIZE - 4)) continue;
    JournalCheckpoint c{get64(s + 8), get32(s + 16), static_cast<int64_t>(get64(s + 24)),
                        static_cast<int64_t>(get64(s + 32)), static_cast<int64_t>(get64(s + 40))};
    if (c.seq % 2 != static_cast<uint64_t>(i) || c.done < 0) continue;
    if (!any || c.seq > out.checkpoint.seq) out.checkpoint = c;
    any = true;
  }
  if (!any) return JOURNAL_GARBAGE;

  // Kept bytes count only when they were kept after this checkpoint.
  uint8_t kh[KEPT_HEADER];
  const int64_t keptAt = slotBase + KEPT_OFFSET;
  got = journal.readAt(kh, KEPT_HEADER, keptAt);
  if (got == KEPT_HEADER && get64(kh) == KEPT_MAGIC &&
      crc32(kh, KEPT_HEADER - 4) == get32(kh + KEPT_HEADER - 4) &&
      get64(kh + 8) == out.checkpoint.seq) {
    const auto offset = static_cast<int64_t>(get64(kh + 16));
    const auto n = static_cast<int64_t>(get64(kh + 24));
    // Kept bytes lie inside the file as the operation leaves it, and are
    // no larger than a chunk can be.
    const int64_t extent = in.sizeBefore + (in.op == JournalOp::Insert ? in.length : 0);
    if (offset < 0 || n <= 0 || n > KEPT_LIMIT || offset > extent || n > extent - offset)
      return JOURNAL_GARBAGE;
    if (size < keptAt + KEPT_HEADER + n) return JOURNAL_TRUNCATED;
    out.kept.afterSeq = out.checkpoint.seq;
    out.kept.offset = offset;
    out.kept.bytes.resize(static_cast<size_t>(n));
    got = journal.readAt(out.kept.bytes.data(), n, keptAt + KEPT_HEADER);
    if (got != n) return got < 0 ? static_cast<int>(-got) : JOURNAL_TRUNCATED;
  }
  return 0;
}

}  // namespace tavo::journal

// Reading a journal back: its parts read from the file and decoded
// (journal_format.h): the record, the newer of the two valid checkpoints,
// and the kept bytes when they follow it.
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
  const int64_t size = journal.size();
  if (size < 0) return static_cast<int>(-size);
  out = LoadedJournal{};
  out.path = journalPath;

  // The record's head: magic, version and length.
  uint8_t head[16];
  int64_t got = journal.readAt(head, 16, 0);
  if (got < 0) return static_cast<int>(-got);
  uint32_t length = 0;
  if (int err = decodeRecordHead(head, got, length); err != 0) return err;
  // A whole journal holds its record and both checkpoint slots.
  const int64_t slotBase = recordArea(length);
  if (size < slotBase + 2 * SLOT_SIZE) return JOURNAL_TRUNCATED;

  std::vector<uint8_t> rec(length);
  got = journal.readAt(rec.data(), length, 0);
  if (got != length) return got < 0 ? static_cast<int>(-got) : JOURNAL_TRUNCATED;
  if (int err = decodeRecord(rec.data(), length, out.intent); err != 0) return err;

  // The newer valid checkpoint; a journal is written with one, so none
  // at all means damage.
  uint8_t slots[2 * SLOT_SIZE];
  got = journal.readAt(slots, 2 * SLOT_SIZE, slotBase);
  if (got != 2 * SLOT_SIZE) return got < 0 ? static_cast<int>(-got) : JOURNAL_TRUNCATED;
  if (!decodeCheckpoints(slots, out.checkpoint)) return JOURNAL_GARBAGE;

  // Kept bytes count only when they were kept after this checkpoint.
  uint8_t kh[KEPT_HEADER];
  const int64_t keptAt = slotBase + KEPT_OFFSET;
  got = journal.readAt(kh, KEPT_HEADER, keptAt);
  KeptHeader k;
  const bool keptWhole = got == KEPT_HEADER && decodeKeptHeader(kh, k);
  // Bytes kept after a checkpoint newer than the one left (replace all
  // keeps its range's new bytes for the checkpoint that comes next): that
  // checkpoint was written and has been damaged since, and the file may
  // have gone on past the older one by more than its redo can take.
  const uint64_t newestKept = out.checkpoint.seq + (out.intent.op == JournalOp::Replace ? 1 : 0);
  if (keptWhole && k.afterSeq > newestKept) return JOURNAL_GARBAGE;
  if (keptWhole && k.afterSeq == out.checkpoint.seq) {
    if (!keptFits(out.intent, k.offset, k.length)) return JOURNAL_GARBAGE;
    if (size < keptAt + KEPT_HEADER + k.length) return JOURNAL_TRUNCATED;
    out.kept.afterSeq = out.checkpoint.seq;
    out.kept.offset = k.offset;
    out.kept.bytes.resize(static_cast<size_t>(k.length));
    got = journal.readAt(out.kept.bytes.data(), k.length, keptAt + KEPT_HEADER);
    if (got != k.length) return got < 0 ? static_cast<int>(-got) : JOURNAL_TRUNCATED;
  }
  return 0;
}

}  // namespace tavo::journal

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
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "journal/journal.h"
#include "journal/journal_format.h"
#include "storage/files.h"
#include "storage/unique_fd.h"

namespace tavo::journal {

using namespace format;

namespace {

// Eight tables for eight bytes a step (slicing by eight): table k is the
// CRC of a byte followed by k zero bytes. The CRC is the same as a byte at
// a time; it heads every small write of the journal and the undo record.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

CrcTables makeTables() {
  CrcTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (size_t k = 1; k < 8; ++k)
    for (uint32_t i = 0; i < 256; ++i) t[k][i] = t[0][t[k - 1][i] & 0xFF] ^ (t[k - 1][i] >> 8);
  return t;
}

#if defined(__x86_64__)
__attribute__((target("pclmul,sse4.1"))) inline __m128i load16(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x times the constants' two halves, folded onto the next 16 bytes.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold16(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// Sixteen bytes a step with carry-less multiplies, where the machine has
// them (chosen at run time): no tables, so the CRC of a small head costs
// the same whether or not the caches still hold them. The folding
// constants are x^k mod P for the reflected polynomial; a Barrett
// reduction ends the folds and takes each whole word after them. `crc` is
// the register as the tables keep it; n is at least 64 and a multiple of 4.
__attribute__((target("pclmul,sse4.1"))) uint32_t crcFolded(uint32_t crc, const uint8_t* p,
                                                            int64_t n) {
  const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i poly = _mm_set_epi64x(0x1f7011641, 0x1db710641);
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  __m128i x1 = _mm_xor_si128(load16(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = load16(p + 16);
  __m128i x3 = load16(p + 32);
  __m128i x4 = load16(p + 48);
  for (p += 64, n -= 64; n >= 64; p += 64, n -= 64) {
    x1 = fold16(x1, k1k2, load16(p));
    x2 = fold16(x2, k1k2, load16(p + 16));
    x3 = fold16(x3, k1k2, load16(p + 32));
    x4 = fold16(x4, k1k2, load16(p + 48));
  }
  x1 = fold16(x1, k3k4, x2);
  x1 = fold16(x1, k3k4, x3);
  x1 = fold16(x1, k3k4, x4);
  for (; n >= 16; p += 16, n -= 16) x1 = fold16(x1, k3k4, load16(p));
  // 128 bits to 64, 64 to 32, then the reduction.
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(k3k4, x1, 0x01));
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00),
                     _mm_srli_si128(x1, 4));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
  auto r = static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
  // The whole words left, each a reduction of the register and the word.
  for (; n >= 4; p += 4, n -= 4) {
    uint32_t w = 0;
    std::memcpy(&w, p, 4);
    x1 = _mm_cvtsi32_si128(static_cast<int>(r ^ w));
    t = _mm_clmulepi64_si128(x1, poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    r = static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
  }
  return r;
}
#endif

}  // namespace

uint32_t crc32(const uint8_t* data, int64_t n, uint32_t crc) {
  static const CrcTables t = makeTables();
  crc = ~crc;
  int64_t i = 0;
#if defined(__x86_64__)
  static const bool folded = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  if (folded && n >= 64) {
    i = n / 4 * 4;
    crc = crcFolded(crc, data, i);
    // The last bytes of an odd length with one table.
    for (; i < n; ++i) crc = t[0][(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
  }
#endif
  for (; n - i >= 8; i += 8) {
    // The bytes in the order they come, whatever the machine's order.
    const uint32_t lo = crc ^ (uint32_t{data[i]} | uint32_t{data[i + 1]} << 8 |
                               uint32_t{data[i + 2]} << 16 | uint32_t{data[i + 3]} << 24);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][data[i + 4]] ^ t[2][data[i + 5]] ^ t[1][data[i + 6]] ^ t[0][data[i + 7]];
  }
  for (; i < n; ++i) crc = t[0][(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

namespace {

// The digest's eight 64-bit lanes take the eight words of each 64-byte
// stripe: lane j adds the stripe's word j ^ 1 and the product of the low and
// high halves of word j ^ key j. Two forms give the same lanes: pairs of
// lanes in 16-byte vectors (any machine), quadruples in 32-byte ones (AVX2).
typedef uint64_t Lanes2 __attribute__((vector_size(16)));
typedef uint64_t Lanes4 __attribute__((vector_size(32)));

constexpr uint64_t K1 = 0x9E3779B185EBCA87ULL;
constexpr uint64_t K2 = 0xC2B2AE3D27D4EB4FULL;
constexpr uint64_t K3 = 0x165667B19E3779F9ULL;
constexpr uint64_t KEY[8] = {K1, K2, K3, K1 ^ K2, K2 ^ K3, K1 + K3, K1 - K2, K3 * 3};
constexpr uint64_t START[8] = {K1, K2, K3, 0, 0, K1, K2, K3};
constexpr uint64_t LOW = 0xFFFFFFFFULL;

void stripes2(const uint8_t* data, int64_t stripes, uint64_t* lanes) {
  Lanes2 acc[4], key[4];
  for (int k = 0; k < 4; ++k) {
    acc[k] = Lanes2{lanes[2 * k], lanes[2 * k + 1]};
    key[k] = Lanes2{KEY[2 * k], KEY[2 * k + 1]};
  }
  const Lanes2 low = {LOW, LOW};
  for (int64_t s = 0; s < stripes; ++s, data += 64) {
    for (int k = 0; k < 4; ++k) {
      Lanes2 w;
      std::memcpy(&w, data + 16 * k, 16);
      const Lanes2 d = w ^ key[k];
      acc[k] += Lanes2{w[1], w[0]} + (d & low) * (d >> 32);
    }
  }
  for (int k = 0; k < 4; ++k) {
    lanes[2 * k] = acc[k][0];
    lanes[2 * k + 1] = acc[k][1];
  }
}

__attribute__((target("avx2"))) void stripes4(const uint8_t* data, int64_t stripes,
                                              uint64_t* lanes) {
  Lanes4 acc[2], key[2];
  for (int k = 0; k < 2; ++k) {
    acc[k] = Lanes4{lanes[4 * k], lanes[4 * k + 1], lanes[4 * k + 2], lanes[4 * k + 3]};
    key[k] = Lanes4{KEY[4 * k], KEY[4 * k + 1], KEY[4 * k + 2], KEY[4 * k + 3]};
  }
  const Lanes4 low = {LOW, LOW, LOW, LOW};
  for (int64_t s = 0; s < stripes; ++s, data += 64) {
    for (int k = 0; k < 2; ++k) {
      Lanes4 w;
      std::memcpy(&w, data + 32 * k, 32);
      const Lanes4 d = w ^ key[k];
      acc[k] += __builtin_shufflevector(w, w, 1, 0, 3, 2) + (d & low) * (d >> 32);
    }
  }
  for (int k = 0; k < 2; ++k) {
    for (int j = 0; j < 4; ++j) lanes[4 * k + j] = acc[k][j];
  }
}

uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// The lanes, the bytes after the last whole stripe and the length, mixed
// into 32 bits.
uint32_t finishDigest(const uint64_t* lanes, const uint8_t* rest, int64_t n, int64_t total) {
  uint64_t h = static_cast<uint64_t>(total) * K1;
  for (int j = 0; j < 8; ++j) h = rotl(h ^ (lanes[j] * K2), 29) * K1 + K3;
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    std::memcpy(&v, rest + i, 8);
    h = rotl(h ^ (v * K2), 27) * K1 + K3;
  }
  for (; i < n; ++i) h = rotl(h ^ (rest[i] * K3), 11) * K1;
  h ^= h >> 33;
  h *= K2;
  h ^= h >> 29;
  h *= K3;
  h ^= h >> 32;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

uint32_t digestWith(bool wide, const uint8_t* data, int64_t n) {
  uint64_t lanes[8];
  std::memcpy(lanes, START, sizeof lanes);
  const int64_t stripes = n / 64;
  if (wide) {
    stripes4(data, stripes, lanes);
  } else {
    stripes2(data, stripes, lanes);
  }
  return finishDigest(lanes, data + stripes * 64, n - stripes * 64, n);
}

}  // namespace

uint32_t contentDigest(const uint8_t* data, int64_t n) {
  static const bool wide = __builtin_cpu_supports("avx2");
  return digestWith(wide, data, n);
}

namespace format {

uint32_t contentDigestNarrow(const uint8_t* data, int64_t n) { return digestWith(false, data, n); }

}  // namespace format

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

namespace {

// Replace all's rewrite records: the one the checkpoint names must be
// there, whole; the other may be one being written for the checkpoint to
// come, or an older one. A record that belongs to a checkpoint newer than
// that means the newer checkpoint was written and damaged since: the file
// may have gone on past this one by more than its redo can take.
int loadRewrites(const storage::File& journal, int64_t slotBase, int64_t size, LoadedJournal& out) {
  const JournalCheckpoint& c = out.checkpoint;
  const auto named = static_cast<uint64_t>(c.writtenOffset);
  if (named > c.seq) return JOURNAL_GARBAGE;
  for (int area = 0; area < 2; ++area) {
    uint8_t head[KEPT_HEADER];
    const int64_t got = journal.readAt(head, KEPT_HEADER, rewriteHeaderAt(slotBase, area));
    if (got < 0) return static_cast<int>(-got);
    RewriteHeader h;
    if (got != KEPT_HEADER || !decodeRewriteHeader(head, slotBase, h)) continue;
    if (h.afterSeq > c.seq + 1) return JOURNAL_GARBAGE;
    if (named == 0 || h.afterSeq != named) continue;
    const int64_t n = h.checkLength + h.redoLength;
    if (n != c.writtenLength) return JOURNAL_GARBAGE;
    if (size < h.dataAt + n) return JOURNAL_TRUNCATED;
    std::vector<uint8_t> rec(static_cast<size_t>(n));
    const int64_t read = journal.readAt(rec.data(), n, h.dataAt);
    if (read != n) return read < 0 ? static_cast<int>(-read) : JOURNAL_TRUNCATED;
    if (contentDigest(rec.data(), n) != c.writtenDigest || h.digest != c.writtenDigest)
      return JOURNAL_GARBAGE;
    JournalRewrite check, redo;
    if (!decodeRewritePart(rec.data(), h.checkLength, out.intent, check) ||
        !decodeRewritePart(rec.data() + h.checkLength, h.redoLength, out.intent, redo) ||
        redo.empty())
      return JOURNAL_GARBAGE;
    // The check lies before the redo.
    if (!check.empty() && check.positions.back() + check.width > redo.positions.front())
      return JOURNAL_GARBAGE;
    out.rewriteArea = area;
    out.rewriteAt = h.dataAt;
    if (named == c.seq) {
      // Kept for this checkpoint: its chunk may be written in part.
      out.redo = std::move(redo);
      out.check = std::move(check);
    } else {
      // Kept for an earlier one: its chunk was written whole since.
      out.check = std::move(redo);
    }
  }
  // The record the checkpoint names is missing or damaged.
  if (named != 0 && out.rewriteArea < 0) return JOURNAL_GARBAGE;
  return 0;
}

}  // namespace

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

  if (out.intent.op == JournalOp::Replace && out.intent.version >= JOURNAL_LAYOUT)
    return loadRewrites(journal, slotBase, size, out);

  // Kept bytes count only when they were kept after this checkpoint.
  uint8_t kh[KEPT_HEADER];
  const int64_t keptAt = slotBase + KEPT_OFFSET;
  got = journal.readAt(kh, KEPT_HEADER, keptAt);
  KeptHeader k;
  const bool keptWhole = got == KEPT_HEADER && decodeKeptHeader(kh, k);
  // Bytes kept after a checkpoint newer than the one left (replace all of
  // layout 2 kept its range's new bytes for the checkpoint that came next): that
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

// Internal to journal: the byte layout of a journal file (journal.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "journal/journal.h"
#include "storage/write_log.h"

namespace tavo::journal::format {

using base::get32;
using base::get64;
using base::getVarint;
using base::put32;
using base::put64;
using base::set32;
using base::set64;

// contentDigest as every machine computes it, without the AVX2 form: for
// the test that both give the same digest.
uint32_t contentDigestNarrow(const uint8_t* data, int64_t n);

inline constexpr char MAGIC[8] = {'T', 'A', 'V', 'O', 'J', 'R', 'N', 'L'};
// Version 3 keeps replace all's positions (rewrite records) where version
// 2 kept its new bytes; the other operations' layout is the same in both,
// and a journal of version 2 is still read and completed.
inline constexpr uint32_t VERSION = JOURNAL_LAYOUT;
inline constexpr uint32_t OLDEST_VERSION = 2;
inline constexpr int64_t AREA = 4096;
inline constexpr int64_t SLOT_SIZE = 64;
inline constexpr int64_t KEPT_OFFSET = AREA;
inline constexpr int64_t KEPT_HEADER = 64;
inline constexpr uint64_t SLOT_MAGIC = 0x54504b4843ULL;  // "CHKPT"
inline constexpr uint64_t KEPT_MAGIC = 0x5450454bULL;    // "KEPT"
inline constexpr int64_t FLUSH_BYTES = int64_t{256} << 20;
inline constexpr int64_t FLUSH_MS = 1000;
// Kept bytes longer than this make a journal garbage.
inline constexpr int64_t KEPT_LIMIT = int64_t{64} << 20;
// Strings longer than this make a record garbage.
inline constexpr uint32_t STRING_LIMIT = 1 << 16;

// Where the checkpoint slots start after a record of n bytes.
inline int64_t recordArea(size_t n) { return (static_cast<int64_t>(n) + AREA - 1) / AREA * AREA; }

inline void putString(std::vector<uint8_t>& out, const std::string& s) {
  put32(out, static_cast<uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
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

// The record: magic, version, total length, the fields, CRC-32 of all
// bytes before it.
inline std::vector<uint8_t> encodeRecord(const JournalIntent& in) {
  std::vector<uint8_t> out(MAGIC, MAGIC + 8);
  put32(out, in.version);
  put32(out, 0);  // the length, set below
  put32(out, static_cast<uint32_t>(in.op));
  put64(out, in.device);
  put64(out, in.inode);
  put64(out, static_cast<uint64_t>(in.sizeBefore));
  put64(out, static_cast<uint64_t>(in.mtimeSec));
  put64(out, static_cast<uint64_t>(in.mtimeNsec));
  put64(out, static_cast<uint64_t>(in.position));
  put64(out, static_cast<uint64_t>(in.length));
  put32(out, static_cast<uint32_t>(in.modifyKind));
  put32(out, in.caseSensitive ? 1 : 0);
  putString(out, in.path);
  putString(out, in.search);
  putString(out, in.replacement);
  set32(out.data() + 12, static_cast<uint32_t>(out.size() + 4));
  put32(out, crc32(out.data(), static_cast<int64_t>(out.size())));
  return out;
}

// The record's head: its first `got` bytes (up to 16). Returns 0 with the
// record's total length, JOURNAL_TRUNCATED (a journal cut inside its head
// still starts like one) or JOURNAL_GARBAGE.
inline int decodeRecordHead(const uint8_t* head, int64_t got, uint32_t& length) {
  if (got < 16)
    return std::memcmp(head, MAGIC, static_cast<size_t>(std::min<int64_t>(got, 8))) == 0
               ? JOURNAL_TRUNCATED
               : JOURNAL_GARBAGE;
  const uint32_t version = get32(head + 8);
  if (std::memcmp(head, MAGIC, 8) != 0 || version < OLDEST_VERSION || version > VERSION)
    return JOURNAL_GARBAGE;
  length = get32(head + 12);
  if (length < 16 + 4 || length > 4 * STRING_LIMIT) return JOURNAL_GARBAGE;
  return 0;
}

// The whole record, `length` bytes as its head gives. Returns 0 with the
// intent, or JOURNAL_GARBAGE for a damaged record or one whose arguments
// no operation could have had.
inline int decodeRecord(const uint8_t* rec, uint32_t length, JournalIntent& in) {
  if (crc32(rec, length - 4) != get32(rec + length - 4)) return JOURNAL_GARBAGE;
  in = JournalIntent{};
  in.version = get32(rec + 8);
  Reader r{rec + 16, rec + length - 4};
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
  // Replace all writes at most the search string's length.
  if (op == 4 && (in.search.empty() || in.replacement.size() > in.search.size()))
    return JOURNAL_GARBAGE;
  in.op = static_cast<JournalOp>(op);
  return 0;
}

// A checkpoint slot: magic, sequence number, phase, the written range's
// CRC-32, done, carry, changes, the written range's offset and length,
// CRC-32 of the slot.
inline void encodeCheckpoint(uint8_t* slot, const JournalCheckpoint& c) {
  std::memset(slot, 0, SLOT_SIZE);
  set64(slot, SLOT_MAGIC);
  set64(slot + 8, c.seq);
  set32(slot + 16, c.phase);
  set32(slot + 20, c.writtenDigest);
  set64(slot + 24, static_cast<uint64_t>(c.done));
  set64(slot + 32, static_cast<uint64_t>(c.carry));
  set64(slot + 40, static_cast<uint64_t>(c.changes));
  set64(slot + 48, static_cast<uint64_t>(c.writtenOffset));
  set32(slot + 56, static_cast<uint32_t>(c.writtenLength));
  set32(slot + SLOT_SIZE - 4, crc32(slot, SLOT_SIZE - 4));
}

// One checkpoint slot, the one at `index` (0 or 1): false when it is torn
// or damaged, or holds a checkpoint that belongs in the other slot.
inline bool decodeCheckpoint(const uint8_t* slot, int index, JournalCheckpoint& c) {
  if (get64(slot) != SLOT_MAGIC || crc32(slot, SLOT_SIZE - 4) != get32(slot + SLOT_SIZE - 4))
    return false;
  JournalCheckpoint d{get64(slot + 8), get32(slot + 16), static_cast<int64_t>(get64(slot + 24)),
                      static_cast<int64_t>(get64(slot + 32)),
                      static_cast<int64_t>(get64(slot + 40))};
  d.writtenDigest = get32(slot + 20);
  d.writtenOffset = static_cast<int64_t>(get64(slot + 48));
  d.writtenLength = get32(slot + 56);
  if (d.seq % 2 != static_cast<uint64_t>(index) || d.done < 0 || d.writtenOffset < 0 ||
      d.writtenLength > KEPT_LIMIT)
    return false;
  c = d;
  return true;
}

// The newer valid checkpoint of the two slots (2 * SLOT_SIZE bytes); false
// when neither is valid.
inline bool decodeCheckpoints(const uint8_t* slots, JournalCheckpoint& out) {
  bool any = false;
  for (int i = 0; i < 2; ++i) {
    JournalCheckpoint c;
    if (!decodeCheckpoint(slots + i * SLOT_SIZE, i, c)) continue;
    if (!any || c.seq > out.seq) out = c;
    any = true;
  }
  return any;
}

inline void encodeKeptHeader(uint8_t* head, uint64_t afterSeq, int64_t offset, int64_t n) {
  std::memset(head, 0, KEPT_HEADER);
  set64(head, KEPT_MAGIC);
  set64(head + 8, afterSeq);
  set64(head + 16, static_cast<uint64_t>(offset));
  set64(head + 24, static_cast<uint64_t>(n));
  set32(head + KEPT_HEADER - 4, crc32(head, KEPT_HEADER - 4));
}

// The header of kept bytes: false when it is torn or damaged.
struct KeptHeader {
  uint64_t afterSeq = 0;
  int64_t offset = 0;
  int64_t length = 0;
};
inline bool decodeKeptHeader(const uint8_t* head, KeptHeader& out) {
  if (get64(head) != KEPT_MAGIC || crc32(head, KEPT_HEADER - 4) != get32(head + KEPT_HEADER - 4))
    return false;
  out = KeptHeader{get64(head + 8), static_cast<int64_t>(get64(head + 16)),
                   static_cast<int64_t>(get64(head + 24))};
  return true;
}

// True when kept bytes at `offset`, `n` long, can belong to the operation:
// inside the file as the operation leaves it, and no larger than a chunk
// can be.
inline bool keptFits(const JournalIntent& in, int64_t offset, int64_t n) {
  const int64_t extent = in.sizeBefore + (in.op == JournalOp::Insert ? in.length : 0);
  return offset >= 0 && n > 0 && n <= KEPT_LIMIT && offset <= extent && n <= extent - offset;
}

// Replace all's rewrite records (version 3): two headers where the kept
// bytes' header goes, written in turn, each 64 bytes (magic, the
// checkpoint the record belongs to, the lengths of its check and redo
// parts, the digest of both, where they are, CRC-32 of the header). The
// parts go from 4096 bytes further on, where they do not overlap the
// record written last (which the checkpoint names), so the journal stays
// about three records long.
// A part is the replacement's width, the first position and the count of
// positions (24 bytes), then the gaps to each next position as varints:
// never longer than the range the positions cover, since a gap of d takes
// at most d bytes.
inline constexpr uint64_t REWRITE_MAGIC = 0x5449525745524bULL;  // "KREWRIT"
inline constexpr int64_t REWRITE_PART_HEAD = storage::POSITIONS_HEAD;

inline int64_t rewriteHeaderAt(int64_t slotBase, int area) {
  return slotBase + KEPT_OFFSET + area * KEPT_HEADER;
}
inline int64_t rewriteDataBase(int64_t slotBase) { return slotBase + KEPT_OFFSET + AREA; }
// Where the next record's n bytes go: before the last one's when they fit
// there, else after it.
inline int64_t rewriteDataAt(int64_t slotBase, int64_t lastAt, int64_t lastLength, int64_t n) {
  const int64_t base = rewriteDataBase(slotBase);
  return lastLength == 0 || base + n <= lastAt ? base : lastAt + lastLength;
}

// A part of n bytes: false when it is malformed, or names positions that
// no chunk of the operation can have written (another width, outside the
// file, rising by nothing, or spread wider than a chunk can be).
inline bool decodeRewritePart(const uint8_t* p, int64_t n, const JournalIntent& in,
                              JournalRewrite& out) {
  out = JournalRewrite{};
  if (n == 0) return true;
  if (n < REWRITE_PART_HEAD) return false;
  const int width = p[0];
  for (int i = 1; i < 8; ++i)
    if (p[i] != 0) return false;
  const auto first = static_cast<int64_t>(get64(p + 8));
  const uint64_t count = get64(p + 16);
  if (width < 1 || static_cast<size_t>(width) != in.replacement.size() || first < 0 || count < 1 ||
      count > static_cast<uint64_t>(n))
    return false;
  const int64_t extent = in.sizeBefore;
  if (first > extent - width) return false;
  out.width = width;
  out.positions.reserve(static_cast<size_t>(count));
  out.positions.push_back(first);
  const uint8_t* q = p + REWRITE_PART_HEAD;
  const uint8_t* end = p + n;
  for (uint64_t i = 1; i < count; ++i) {
    uint64_t d = 0;
    const int64_t last = out.positions.back();
    if (!getVarint(q, end, d) || d == 0 || d > static_cast<uint64_t>(extent - width - last))
      return false;
    out.positions.push_back(last + static_cast<int64_t>(d));
  }
  return q == end && out.positions.back() + width - first <= KEPT_LIMIT;
}

struct RewriteHeader {
  uint64_t afterSeq = 0;
  int64_t checkLength = 0;
  int64_t redoLength = 0;
  uint32_t digest = 0;
  int64_t dataAt = 0;
};

inline void encodeRewriteHeader(uint8_t* head, const RewriteHeader& h) {
  std::memset(head, 0, KEPT_HEADER);
  set64(head, REWRITE_MAGIC);
  set64(head + 8, h.afterSeq);
  set64(head + 16, static_cast<uint64_t>(h.checkLength));
  set64(head + 24, static_cast<uint64_t>(h.redoLength));
  set32(head + 32, h.digest);
  set64(head + 40, static_cast<uint64_t>(h.dataAt));
  set32(head + KEPT_HEADER - 4, crc32(head, KEPT_HEADER - 4));
}

// The header of a rewrite record in the journal whose slots are at
// `slotBase`: false when it is torn, damaged, longer than a record can be
// or placed where no record goes.
inline bool decodeRewriteHeader(const uint8_t* head, int64_t slotBase, RewriteHeader& out) {
  if (get64(head) != REWRITE_MAGIC || crc32(head, KEPT_HEADER - 4) != get32(head + KEPT_HEADER - 4))
    return false;
  out = RewriteHeader{get64(head + 8), static_cast<int64_t>(get64(head + 16)),
                      static_cast<int64_t>(get64(head + 24)), get32(head + 32),
                      static_cast<int64_t>(get64(head + 40))};
  const int64_t base = rewriteDataBase(slotBase);
  return out.checkLength >= 0 && out.redoLength >= 0 && out.checkLength <= KEPT_LIMIT &&
         out.redoLength <= KEPT_LIMIT - out.checkLength && out.dataAt >= base &&
         out.dataAt - base <= 4 * KEPT_LIMIT;
}

}  // namespace tavo::journal::format

// Internal to journal: the byte layout of a journal file (journal.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "journal/journal.h"

namespace tavo::journal::format {

using base::get32;
using base::get64;
using base::put32;
using base::put64;
using base::set32;
using base::set64;

// contentDigest as every machine computes it, without the AVX2 form: for
// the test that both give the same digest.
uint32_t contentDigestNarrow(const uint8_t* data, int64_t n);

inline constexpr char MAGIC[8] = {'T', 'A', 'V', 'O', 'J', 'R', 'N', 'L'};
inline constexpr uint32_t VERSION = 2;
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
  put32(out, VERSION);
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
  if (std::memcmp(head, MAGIC, 8) != 0 || get32(head + 8) != VERSION) return JOURNAL_GARBAGE;
  length = get32(head + 12);
  if (length < 16 + 4 || length > 4 * STRING_LIMIT) return JOURNAL_GARBAGE;
  return 0;
}

// The whole record, `length` bytes as its head gives. Returns 0 with the
// intent, or JOURNAL_GARBAGE for a damaged record or one whose arguments
// no operation could have had.
inline int decodeRecord(const uint8_t* rec, uint32_t length, JournalIntent& in) {
  if (crc32(rec, length - 4) != get32(rec + length - 4)) return JOURNAL_GARBAGE;
  Reader r{rec + 16, rec + length - 4};
  in = JournalIntent{};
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

}  // namespace tavo::journal::format

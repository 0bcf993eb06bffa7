// Encoding and decoding the parts of a record file.
#include "undo/record_format.h"

#include <algorithm>

#include "journal/journal.h"

namespace tavo::undo::format {

namespace {

// Converts the record's head, state slots, entry heads and segment heads to bytes at fixed offsets
// and back. Each encoder has a decoder reading the same offsets, so the two must change together.
// The first three end in a CRC-32 over the bytes before it, which the decoder compares before it
// uses the other values; a segment head has only a marker and plain range checks. Nothing is kept
// between calls, and the caller supplies the buffers to the slot, entry and segment encoders.
uint32_t crc(const uint8_t* p, int64_t n) { return journal::crc32(p, n); }

// Takes 24 bytes. A size of -1, the default, survives the unsigned cast and comes back as -1
// through gets.
void setStamp(uint8_t* p, const Stamp& s) {
  set64(p, static_cast<uint64_t>(s.size));
  set64(p + 8, static_cast<uint64_t>(s.sec));
  set64(p + 16, static_cast<uint64_t>(s.nsec));
}
Stamp getStamp(const uint8_t* p) { return Stamp{gets(p), gets(p + 8), gets(p + 16)}; }

// The bounds match the values of Kind, so the later cast gives a named kind; a new kind needs this
// range widened and a case in decodeEntryHead.
bool validKind(uint32_t k) { return k >= 1 && k <= 5; }

}  // namespace

std::vector<uint8_t> encodeHead(uint64_t device, uint64_t inode, const std::string& path) {
  const std::string kept = path.size() <= PATH_LIMIT ? path : std::string();
  std::vector<uint8_t> out(static_cast<size_t>(HEAD_AREA), 0);
  std::memcpy(out.data(), MAGIC, 8);
  set32(out.data() + 8, VERSION);
  set64(out.data() + 16, device);
  set64(out.data() + 24, inode);
  set32(out.data() + 32, static_cast<uint32_t>(kept.size()));
  std::memcpy(out.data() + 36, kept.data(), kept.size());
  // The CRC follows the path directly, so its place varies: a 10-byte path puts it at byte 46,
  // covering bytes 0 to 45. The zeros after it are not covered.
  const int64_t n = 36 + static_cast<int64_t>(kept.size());
  set32(out.data() + n, crc(out.data(), n));
  return out;
}

bool decodeHead(const uint8_t* area, int64_t n, uint64_t& device, uint64_t& inode,
                std::string& path) {
  // 40 is the smallest head: 36 fixed bytes, an empty path and the CRC.
  if (n < 40 || std::memcmp(area, MAGIC, 8) != 0 || get32(area + 8) != VERSION) return false;
  const uint32_t length = get32(area + 32);
  // The length is not yet verified by the CRC, so it must be bounded before it is used to find the
  // CRC.
  if (length > PATH_LIMIT || 40 + static_cast<int64_t>(length) > n) return false;
  const int64_t end = 36 + length;
  if (crc(area, end) != get32(area + end)) return false;
  device = get64(area + 16);
  inode = get64(area + 24);
  path.assign(reinterpret_cast<const char*>(area + 36), length);
  return true;
}

void encodeSlot(uint8_t* slot, const LoadedRecord& r, int64_t count) {
  // Every byte is set, the unused ones to 0, field by field: a memset
  // first would cost about as much as the rest (a slot is written twice
  // for each written block).
  set64(slot, SLOT_MAGIC);
  set64(slot + 8, r.seq);
  set64(slot + 16, static_cast<uint64_t>(r.first));
  set64(slot + 24, static_cast<uint64_t>(r.end));
  set64(slot + 32, static_cast<uint64_t>(count));
  set64(slot + 40, static_cast<uint64_t>(r.applied));
  set32(slot + 48, static_cast<uint32_t>(r.pending));
  set32(slot + 52, 0);
  set64(slot + 56, static_cast<uint64_t>(r.pendingIndex));
  setStamp(slot + 64, r.pendingStamp);
  setStamp(slot + 88, r.fileStamp);
  set64(slot + 112, 0);
  set32(slot + 120, 0);
  // The zeros above end at byte 124, where the CRC starts; another slot size would leave a gap or
  // an overlap.
  static_assert(SLOT_SIZE == 128);
  set32(slot + SLOT_SIZE - 4, crc(slot, SLOT_SIZE - 4));
}

// Reads into a local first, so a refused slot leaves r and count untouched.
bool decodeSlot(const uint8_t* slot, int index, LoadedRecord& r, int64_t& count) {
  if (get64(slot) != SLOT_MAGIC || crc(slot, SLOT_SIZE - 4) != get32(slot + SLOT_SIZE - 4))
    return false;
  LoadedRecord d;
  d.seq = get64(slot + 8);
  d.first = gets(slot + 16);
  d.end = gets(slot + 24);
  const int64_t n = gets(slot + 32);
  d.applied = gets(slot + 40);
  const uint32_t pending = get32(slot + 48);
  d.pendingIndex = gets(slot + 56);
  d.pendingStamp = getStamp(slot + 64);
  d.fileStamp = getStamp(slot + 88);
  // Sequence number parity picks the slot: 7 belongs in slot 1. Each entry takes at least its
  // head, so a live range of 1024 bytes allows at most 4 entries. A pending index equal to the
  // count, one past the last entry, is accepted.
  if (d.seq % 2 != static_cast<uint64_t>(index) || d.first < ENTRIES_AT || d.end < d.first ||
      n < 0 || n > (d.end - d.first) / ENTRY_HEAD || d.applied < 0 || d.applied > n ||
      pending > 3 || d.pendingIndex < 0 || d.pendingIndex > n)
    return false;
  // Copied field by field because a slot does not hold the device, inode, path or entries, which r
  // keeps.
  r.seq = d.seq;
  r.first = d.first;
  r.end = d.end;
  r.applied = d.applied;
  r.pending = static_cast<Pending>(pending);
  r.pendingIndex = d.pendingIndex;
  r.pendingStamp = d.pendingStamp;
  r.fileStamp = d.fileStamp;
  count = n;
  return true;
}

void encodeEntryHead(uint8_t* head, const EntryHead& e) {
  // Clears the gaps and the unused ends of the texts, which the CRC also covers.
  std::memset(head, 0, ENTRY_HEAD);
  set64(head, ENTRY_MAGIC);
  set32(head + 8, static_cast<uint32_t>(e.kind));
  set32(head + 12, static_cast<uint32_t>(e.modifyKind));
  set64(head + 16, static_cast<uint64_t>(e.position));
  set64(head + 24, static_cast<uint64_t>(e.length));
  set64(head + 32, static_cast<uint64_t>(e.rawBytes));
  set64(head + 40, static_cast<uint64_t>(e.storedBytes));
  set64(head + 48, static_cast<uint64_t>(e.segments));
  set32(head + 56, e.caseSensitive ? 1 : 0);
  // Each text has 32 bytes of space, at 64 and at 96, and is cut to TEXT_LIMIT.
  const auto s = std::min<size_t>(e.search.size(), TEXT_LIMIT);
  const auto r = std::min<size_t>(e.replacement.size(), TEXT_LIMIT);
  head[60] = static_cast<uint8_t>(s);
  head[61] = static_cast<uint8_t>(r);
  std::memcpy(head + 64, e.search.data(), s);
  std::memcpy(head + 96, e.replacement.data(), r);
  set32(head + ENTRY_HEAD - 4, crc(head, ENTRY_HEAD - 4));
}

bool decodeEntryHead(const uint8_t* head, EntryHead& e) {
  if (get64(head) != ENTRY_MAGIC || crc(head, ENTRY_HEAD - 4) != get32(head + ENTRY_HEAD - 4))
    return false;
  EntryHead d;
  const uint32_t kind = get32(head + 8);
  d.modifyKind = static_cast<int32_t>(get32(head + 12));
  d.position = gets(head + 16);
  d.length = gets(head + 24);
  d.rawBytes = gets(head + 32);
  d.storedBytes = gets(head + 40);
  d.segments = gets(head + 48);
  d.caseSensitive = get32(head + 56) != 0;
  const int s = head[60];
  const int r = head[61];
  if (!validKind(kind) || s > TEXT_LIMIT || r > s || d.position < 0 || d.length < 0 ||
      d.rawBytes < 0 || d.storedBytes < 0 || d.segments < 0 ||
      d.storedBytes < d.segments * SEGMENT_HEAD)
    return false;
  d.kind = static_cast<Kind>(kind);
  d.search.assign(reinterpret_cast<const char*>(head + 64), static_cast<size_t>(s));
  d.replacement.assign(reinterpret_cast<const char*>(head + 96), static_cast<size_t>(r));
  // What no change could have made.
  switch (d.kind) {
    case Kind::Write:
      // The payload holds old and new bytes, so a write of 4096 bytes has 8192 raw bytes.
      if (d.length < 1 || d.rawBytes != 2 * d.length) return false;
      break;
    case Kind::Insert:
      if (d.length < 1 || d.rawBytes != 0) return false;
      break;
    case Kind::Delete:
      if (d.length < 1 || d.rawBytes != d.length) return false;
      break;
    case Kind::Modify:
      if (d.modifyKind < 1 || d.modifyKind > 3) return false;
      break;
    case Kind::Replace:
      if (s < 1) return false;
      break;
  }
  // The offset is not stored in the head, so this resets e.offset to 0; the caller has to set it
  // after decoding.
  e = d;
  return true;
}

void encodeSegmentHead(uint8_t* head, const SegmentHead& s) {
  set32(head, s.raw);
  set32(head + 4, s.stored);
  // The digest is only carried here; checking it against the stored bytes is left to the caller.
  set32(head + 8, s.digest);
  set32(head + 12, (s.compressed ? 1U : 0U) | 0x53470000U);  // "GS"
}

bool decodeSegmentHead(const uint8_t* head, SegmentHead& s) {
  const uint32_t flags = get32(head + 12);
  // The upper 16 bits are the marker and bit 0 means compressed; bits 1 to 15 must be 0, so only
  // 0x53470000 and 0x53470001 pass.
  if ((flags & 0xFFFF0000U) != 0x53470000U || (flags & 0xFFFEU) != 0) return false;
  s.raw = get32(head);
  s.stored = get32(head + 4);
  s.digest = get32(head + 8);
  s.compressed = (flags & 1U) != 0;
  // The fields of s are already set here, so they count only when the result is true.
  if (s.raw > SEGMENT_LIMIT || s.stored > SEGMENT_LIMIT) return false;
  if (!s.compressed && s.stored != s.raw) return false;
  return true;
}

}  // namespace tavo::undo::format

// Internal to undo: the byte layout of a record file (undo.h).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "undo/undo.h"

namespace tavo::undo::format {

using base::get32;
using base::get64;
using base::set32;
using base::set64;

inline constexpr char MAGIC[8] = {'T', 'A', 'V', 'O', 'U', 'N', 'D', 'O'};
inline constexpr uint32_t VERSION = 1;
inline constexpr int64_t HEAD_AREA = 4096;
inline constexpr int64_t SLOT_SIZE = 128;
inline constexpr int64_t SLOTS_AT = HEAD_AREA;
inline constexpr int64_t ENTRIES_AT = 2 * HEAD_AREA;
inline constexpr int64_t ENTRY_HEAD = 256;
inline constexpr int64_t SEGMENT_HEAD = 16;
inline constexpr uint64_t SLOT_MAGIC = 0x544f4c53444e55ULL;   // "UNDSLOT"
inline constexpr uint64_t ENTRY_MAGIC = 0x59525445444e55ULL;  // "UNDETRY"
// The longest path kept in the head; a longer one is kept empty (the
// device and inode still find the record).
inline constexpr size_t PATH_LIMIT = 4000;
// The largest segment, before and after compression.
inline constexpr int64_t SEGMENT_LIMIT = UNDO_SEGMENT_MOST;
inline constexpr int TEXT_LIMIT = 20;

inline int64_t gets(const uint8_t* p) { return static_cast<int64_t>(get64(p)); }

// The head: magic, version, device, inode, path length, path, CRC-32 of
// the bytes before it.
std::vector<uint8_t> encodeHead(uint64_t device, uint64_t inode, const std::string& path);
bool decodeHead(const uint8_t* area, int64_t n, uint64_t& device, uint64_t& inode,
                std::string& path);

// A state slot: magic, seq, first, end, count, applied, pending, pending
// index, pending stamp, file stamp, CRC-32.
void encodeSlot(uint8_t* slot, const LoadedRecord& r, int64_t count);
// False for a torn or damaged slot, or one that belongs in the other slot.
bool decodeSlot(const uint8_t* slot, int index, LoadedRecord& r, int64_t& count);

// An entry's head: magic, kind, position, length, modify kind, case
// setting, the two texts, raw and stored payload size, segments, CRC-32.
void encodeEntryHead(uint8_t* head, const EntryHead& e);
// False for a head that is damaged or that no change could have made.
bool decodeEntryHead(const uint8_t* head, EntryHead& e);

// A segment's head: raw length, stored length, the digest of the stored
// bytes, and whether they are compressed.
struct SegmentHead {
  uint32_t raw = 0;
  uint32_t stored = 0;
  uint32_t digest = 0;
  bool compressed = false;
};
void encodeSegmentHead(uint8_t* head, const SegmentHead& s);
bool decodeSegmentHead(const uint8_t* head, SegmentHead& s);

}  // namespace tavo::undo::format

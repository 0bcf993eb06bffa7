// Internal to journal: the byte layout of a journal file (journal.h).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "journal/journal.h"

namespace tavo::journal::format {

inline constexpr char MAGIC[8] = {'T', 'A', 'V', 'O', 'J', 'R', 'N', 'L'};
inline constexpr uint32_t VERSION = 1;
inline constexpr int64_t AREA = 4096;
inline constexpr int64_t SLOT_SIZE = 64;
inline constexpr int64_t KEPT_OFFSET = AREA;
inline constexpr int64_t KEPT_HEADER = 64;
inline constexpr uint64_t SLOT_MAGIC = 0x54504b4843ULL;  // "CHKPT"
inline constexpr uint64_t KEPT_MAGIC = 0x5450454bULL;    // "KEPT"
inline constexpr int64_t FLUSH_BYTES = int64_t{256} << 20;
inline constexpr int64_t FLUSH_MS = 1000;
// A file written later than this after its journal's last write was
// changed by another hand.
inline constexpr int64_t JOURNAL_LAG_SEC = 10;
// Kept bytes longer than this make a journal garbage.
inline constexpr int64_t KEPT_LIMIT = int64_t{64} << 20;
// Strings longer than this make a record garbage.
inline constexpr uint32_t STRING_LIMIT = 1 << 16;

// Where the checkpoint slots start after a record of n bytes.
inline int64_t recordArea(size_t n) { return (static_cast<int64_t>(n) + AREA - 1) / AREA * AREA; }

inline void put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void putString(std::vector<uint8_t>& out, const std::string& s) {
  put32(out, static_cast<uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}
inline uint64_t get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
inline uint32_t get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
inline void set64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void set32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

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

inline void encodeCheckpoint(uint8_t* slot, const JournalCheckpoint& c) {
  std::memset(slot, 0, SLOT_SIZE);
  set64(slot, SLOT_MAGIC);
  set64(slot + 8, c.seq);
  set32(slot + 16, c.phase);
  set64(slot + 24, static_cast<uint64_t>(c.done));
  set64(slot + 32, static_cast<uint64_t>(c.carry));
  set64(slot + 40, static_cast<uint64_t>(c.changes));
  set32(slot + SLOT_SIZE - 4, crc32(slot, SLOT_SIZE - 4));
}

inline void encodeKeptHeader(uint8_t* head, uint64_t afterSeq, int64_t offset, int64_t n) {
  std::memset(head, 0, KEPT_HEADER);
  set64(head, KEPT_MAGIC);
  set64(head + 8, afterSeq);
  set64(head + 16, static_cast<uint64_t>(offset));
  set64(head + 24, static_cast<uint64_t>(n));
  set32(head + KEPT_HEADER - 4, crc32(head, KEPT_HEADER - 4));
}

}  // namespace tavo::journal::format

// The payloads of a global modify and a replace all: a case change's
// changed bytes as two bit masks per chunk, made at memory speed, and the
// positions of a replace, delta-coded.
#include <algorithm>
#include <cstring>

#include "undo/record_format.h"
#include "undo/undo.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#define TAVO_UNDO_SSE2 1
#endif

namespace tavo::undo {

using namespace format;

namespace {

constexpr int64_t CASE_HEAD = 16;
constexpr int64_t REPLACE_HEAD = 16;

bool isLetter(uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// The masks of 8 bytes from i: changed bytes whose old value was a capital
// (bit 5 clear) and those that were small letters.
void maskEight(const uint8_t* before, const uint8_t* after, int64_t i, int64_t n, uint8_t& cap,
               uint8_t& small) {
  cap = small = 0;
  for (int64_t j = 0; j < 8 && i + j < n; ++j) {
    const uint8_t b = before[i + j];
    if (b == after[i + j]) continue;
    if ((b & 0x20) != 0) {
      small |= static_cast<uint8_t>(1U << j);
    } else {
      cap |= static_cast<uint8_t>(1U << j);
    }
  }
}

void putVarint(std::vector<uint8_t>& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

bool getVarint(const uint8_t*& p, const uint8_t* end, uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (p == end) return false;
    const uint8_t b = *p++;
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

}  // namespace

std::vector<uint8_t> encodeCaseSegment(int64_t offset, const uint8_t* before, const uint8_t* after,
                                       int64_t n) {
  const int64_t maskBytes = (n + 7) / 8;
  std::vector<uint8_t> out(static_cast<size_t>(CASE_HEAD + 2 * maskBytes), 0);
  set64(out.data(), static_cast<uint64_t>(offset));
  set32(out.data() + 8, static_cast<uint32_t>(n));
  uint8_t* cap = out.data() + CASE_HEAD;
  uint8_t* small = cap + maskBytes;
  int64_t i = 0;
#ifdef TAVO_UNDO_SSE2
  // Sixteen bytes at a time: which changed, and the old value's bit 5
  // (set for a small letter) moved to the top of each byte.
  for (; i + 16 <= n; i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(before + i));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(after + i));
    const auto changed = static_cast<uint32_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)) & 0xFFFF);
    if (changed == 0) continue;
    const auto lower = static_cast<uint32_t>(_mm_movemask_epi8(_mm_slli_epi16(b, 2)));
    const uint32_t c = changed & ~lower;
    const uint32_t s = changed & lower;
    cap[i / 8] = static_cast<uint8_t>(c);
    cap[i / 8 + 1] = static_cast<uint8_t>(c >> 8);
    small[i / 8] = static_cast<uint8_t>(s);
    small[i / 8 + 1] = static_cast<uint8_t>(s >> 8);
  }
#endif
  for (; i < n; i += 8) maskEight(before, after, i, n, cap[i / 8], small[i / 8]);
  return out;
}

bool decodeCaseSegment(std::span<const uint8_t> raw, CaseSegment& out) {
  if (static_cast<int64_t>(raw.size()) < CASE_HEAD) return false;
  const int64_t offset = gets(raw.data());
  const int64_t n = get32(raw.data() + 8);
  if (offset < 0 || n < 1 || get32(raw.data() + 12) != 0) return false;
  const int64_t maskBytes = (n + 7) / 8;
  if (static_cast<int64_t>(raw.size()) != CASE_HEAD + 2 * maskBytes) return false;
  out.offset = offset;
  out.length = n;
  out.toCapital = raw.data() + CASE_HEAD;
  out.toSmall = out.toCapital + maskBytes;
  return true;
}

bool applyCase(const CaseSegment& seg, int64_t from, uint8_t* bytes, int64_t n, bool undo) {
  bool changed = false;
  const int64_t end = std::min(from + n, seg.length);
  for (int64_t i = std::max<int64_t>(from, 0); i < end;) {
    // Runs of bytes without a mark are passed over eight at a time.
    if (i % 8 == 0 && seg.toCapital[i / 8] == 0 && seg.toSmall[i / 8] == 0) {
      i += 8;
      continue;
    }
    const auto bit = static_cast<uint8_t>(1U << (i % 8));
    uint8_t& b = bytes[i - from];
    if (isLetter(b)) {
      // Old capitals become capitals again on undo, small letters on redo.
      bool capital = (seg.toCapital[i / 8] & bit) != 0;
      bool small = (seg.toSmall[i / 8] & bit) != 0;
      if (capital || small) {
        const bool makeCapital = capital == undo;
        const auto v = static_cast<uint8_t>(makeCapital ? (b & ~0x20) : (b | 0x20));
        changed = changed || v != b;
        b = v;
      }
    }
    ++i;
  }
  return changed;
}

std::vector<uint8_t> encodeReplaceSegment(std::span<const int64_t> positions,
                                          const uint8_t* oldBytes, int width) {
  std::vector<uint8_t> out(static_cast<size_t>(REPLACE_HEAD), 0);
  set32(out.data(), static_cast<uint32_t>(positions.size()));
  out[4] = static_cast<uint8_t>(width);
  out[5] = oldBytes != nullptr ? 1 : 0;
  set64(out.data() + 8, positions.empty() ? 0 : static_cast<uint64_t>(positions[0]));
  out.reserve(out.size() + positions.size() * (oldBytes != nullptr ? width + 2 : 2));
  for (size_t i = 1; i < positions.size(); ++i)
    putVarint(out, static_cast<uint64_t>(positions[i] - positions[i - 1]));
  if (oldBytes != nullptr)
    out.insert(out.end(), oldBytes, oldBytes + positions.size() * static_cast<size_t>(width));
  return out;
}

bool decodeReplaceSegment(std::span<const uint8_t> raw, ReplaceSegment& out) {
  if (static_cast<int64_t>(raw.size()) < REPLACE_HEAD) return false;
  const uint32_t count = get32(raw.data());
  const int width = raw[4];
  const bool hasOld = raw[5] != 0;
  const int64_t first = gets(raw.data() + 8);
  if (count == 0 || count > raw.size() || width < 1 || width > TEXT_LIMIT || raw[5] > 1 ||
      raw[6] != 0 || raw[7] != 0 || first < 0)
    return false;
  out.width = width;
  out.positions.clear();
  out.positions.reserve(count);
  out.positions.push_back(first);
  const uint8_t* p = raw.data() + REPLACE_HEAD;
  const uint8_t* end = raw.data() + raw.size();
  for (uint32_t i = 1; i < count; ++i) {
    uint64_t d = 0;
    if (!getVarint(p, end, d) || d == 0 || d > static_cast<uint64_t>(INT64_MAX - width) ||
        out.positions.back() > INT64_MAX - width - static_cast<int64_t>(d))
      return false;
    out.positions.push_back(out.positions.back() + static_cast<int64_t>(d));
  }
  const size_t oldSize = hasOld ? static_cast<size_t>(count) * static_cast<size_t>(width) : 0;
  if (static_cast<size_t>(end - p) != oldSize) return false;
  out.oldBytes.assign(p, end);
  return true;
}

}  // namespace tavo::undo

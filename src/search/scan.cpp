// The in-memory scan: a filter on the key's first and last byte over 16 or
// 32 positions at a time, then a check of the whole key at each candidate.
// Case folding needs no branch per byte: OR-ing 20h into a byte maps a
// letter's two cases (and only those) onto one value, and the full check
// goes through a 256-byte folding table. AVX2 is chosen at run time; the
// SSE2 form is the x86-64 baseline, and other machines take a plain loop.
#include <algorithm>
#include <cstring>

#include "search/engine.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVO_SEARCH_X86 1
#endif

namespace tavo::search {

namespace {

constexpr bool isLowerLetter(uint8_t b) { return b >= 'a' && b <= 'z'; }
constexpr bool isUpperLetter(uint8_t b) { return b >= 'A' && b <= 'Z'; }

constexpr std::array<uint8_t, 256> makeFoldTable() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    auto b = static_cast<uint8_t>(i);
    t[i] = isLowerLetter(b) ? static_cast<uint8_t>(b - 0x20) : b;
  }
  return t;
}
constexpr std::array<uint8_t, 256> FOLD = makeFoldTable();

// What the filter compares one key byte with: (byte | orMask) == value.
struct ByteTest {
  uint8_t orMask;
  uint8_t value;
};

ByteTest byteTest(const SearchKey& key, int index) {
  uint8_t b = key.bytes[index];
  if (key.foldCase && isUpperLetter(b)) return {0x20, static_cast<uint8_t>(b | 0x20)};
  return {0, b};
}

inline bool matchesAt(const uint8_t* p, const SearchKey& key) {
  if (!key.foldCase) return std::memcmp(p, key.bytes.data(), key.length) == 0;
  for (int i = 0; i < key.length; ++i) {
    if (FOLD[p[i]] != key.bytes[i]) return false;
  }
  return true;
}

// The scan's result: the first occurrence, and how many were seen (all of
// them when counting, at most one otherwise).
struct ScanOut {
  int64_t first = -1;
  int64_t count = 0;
};

// Positions i..last one at a time.
inline void scanTail(const uint8_t* d, int64_t i, int64_t last, const SearchKey& key, bool all,
                     ScanOut& out) {
  for (; i <= last; ++i) {
    if (matchesAt(d + i, key)) {
      if (out.first < 0) out.first = i;
      ++out.count;
      if (!all) return;
    }
  }
}

#ifdef TAVO_SEARCH_X86
// Checks the candidates in a mask of positions from i; false once done.
inline bool takeCandidates(const uint8_t* d, int64_t i, uint64_t mask, const SearchKey& key,
                           bool all, ScanOut& out) {
  while (mask != 0) {
    int bit = __builtin_ctzll(mask);
    if (matchesAt(d + i + bit, key)) {
      if (out.first < 0) out.first = i + bit;
      ++out.count;
      if (!all) return false;
    }
    mask &= mask - 1;
  }
  return true;
}

ScanOut scanSse2(const uint8_t* d, int64_t from, int64_t last, const SearchKey& key, bool all) {
  ScanOut out;
  ByteTest f = byteTest(key, 0);
  ByteTest l = byteTest(key, key.length - 1);
  const __m128i fo = _mm_set1_epi8(static_cast<char>(f.orMask));
  const __m128i fv = _mm_set1_epi8(static_cast<char>(f.value));
  const __m128i lo = _mm_set1_epi8(static_cast<char>(l.orMask));
  const __m128i lv = _mm_set1_epi8(static_cast<char>(l.value));
  const int64_t tail = key.length - 1;
  int64_t i = from;
  for (; i + 32 <= last + 1; i += 32) {
    const uint8_t* p = d + i;
    __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + tail));
    __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + tail + 16));
    __m128i m0 = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a0, fo), fv),
                               _mm_cmpeq_epi8(_mm_or_si128(b0, lo), lv));
    __m128i m1 = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a1, fo), fv),
                               _mm_cmpeq_epi8(_mm_or_si128(b1, lo), lv));
    auto mask = static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m0)) |
                                      (static_cast<uint32_t>(_mm_movemask_epi8(m1)) << 16));
    if (mask != 0 && !takeCandidates(d, i, mask, key, all, out)) return out;
  }
  scanTail(d, i, last, key, all, out);
  return out;
}

__attribute__((target("avx2"))) ScanOut scanAvx2(const uint8_t* d, int64_t from, int64_t last,
                                                 const SearchKey& key, bool all) {
  ScanOut out;
  ByteTest f = byteTest(key, 0);
  ByteTest l = byteTest(key, key.length - 1);
  const __m256i fo = _mm256_set1_epi8(static_cast<char>(f.orMask));
  const __m256i fv = _mm256_set1_epi8(static_cast<char>(f.value));
  const __m256i lo = _mm256_set1_epi8(static_cast<char>(l.orMask));
  const __m256i lv = _mm256_set1_epi8(static_cast<char>(l.value));
  const int64_t tail = key.length - 1;
  int64_t i = from;
  for (; i + 64 <= last + 1; i += 64) {
    const uint8_t* p = d + i;
    __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + tail));
    __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + tail + 32));
    __m256i m0 = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a0, fo), fv),
                                  _mm256_cmpeq_epi8(_mm256_or_si256(b0, lo), lv));
    __m256i m1 = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a1, fo), fv),
                                  _mm256_cmpeq_epi8(_mm256_or_si256(b1, lo), lv));
    uint64_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(m0)) |
                    (static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(m1))) << 32);
    if (mask != 0 && !takeCandidates(d, i, mask, key, all, out)) return out;
  }
  // The rest through the narrower form, which ends in the plain loop.
  if (i <= last) {
    ScanOut rest = scanSse2(d, i, last, key, all);
    if (out.first < 0) out.first = rest.first;
    out.count += rest.count;
  }
  return out;
}

using ScanFn = ScanOut (*)(const uint8_t*, int64_t, int64_t, const SearchKey&, bool);
ScanFn pickScan() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? scanAvx2 : scanSse2;
}
#else
ScanOut scanPlain(const uint8_t* d, int64_t from, int64_t last, const SearchKey& key, bool all) {
  ScanOut out;
  if (!key.foldCase) {
    // memchr on the first byte, then the whole key.
    int64_t i = from;
    while (i <= last) {
      const void* hit = std::memchr(d + i, key.bytes[0], static_cast<size_t>(last - i + 1));
      if (hit == nullptr) break;
      i = static_cast<const uint8_t*>(hit) - d;
      if (matchesAt(d + i, key)) {
        if (out.first < 0) out.first = i;
        ++out.count;
        if (!all) break;
      }
      ++i;
    }
    return out;
  }
  scanTail(d, from, last, key, all, out);
  return out;
}
using ScanFn = ScanOut (*)(const uint8_t*, int64_t, int64_t, const SearchKey&, bool);
ScanFn pickScan() { return scanPlain; }
#endif

// Chosen once, at the first scan.
ScanFn scanFunction() {
  static const ScanFn fn = pickScan();
  return fn;
}

}  // namespace

SearchKey makeSearchKey(std::string_view text, bool caseSensitive) {
  SearchKey key;
  key.foldCase = !caseSensitive;
  key.length = static_cast<int>(std::min<size_t>(text.size(), SEARCH_KEY_LIMIT));
  for (int i = 0; i < key.length; ++i) {
    auto b = static_cast<uint8_t>(text[i]);
    key.bytes[i] = key.foldCase ? FOLD[b] : b;
  }
  return key;
}

int64_t findInMemory(const uint8_t* data, int64_t n, int64_t from, const SearchKey& key) {
  if (key.length <= 0 || from < 0) return -1;
  int64_t last = n - key.length;
  if (from > last) return -1;
  return scanFunction()(data, from, last, key, false).first;
}

int64_t countInMemory(const uint8_t* data, int64_t n, const SearchKey& key) {
  if (key.length <= 0) return 0;
  int64_t last = n - key.length;
  if (last < 0) return 0;
  return scanFunction()(data, 0, last, key, true).count;
}

}  // namespace tavo::search

// The in-memory scan: a filter on the key's two rarest bytes over 32 or 64
// positions at a time, then a check of the whole key at each candidate in
// one or two 16-byte comparisons. Case folding needs no branch per byte:
// OR-ing 20h into a byte maps a letter's two cases (and only those) onto
// one value. Keys of 1 and 2 bytes need no check at all: the filter's mask
// is the set of occurrences, and a count adds its bits. Counting and the
// list of replace all avoid a branch per candidate where candidates are
// dense (see countSegments). The count's form on 64-byte vectors
// (AVX-512BW) or on 32-byte ones (AVX2) is chosen at run time; the SSE2
// form is the x86-64 baseline, and other machines take a plain loop.
#include "search/scan.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVO_SEARCH_X86 1
#endif

namespace tavo::search {

namespace {

constexpr bool isLowerLetter(uint8_t b) { return b >= 'a' && b <= 'z'; }
constexpr bool isUpperLetter(uint8_t b) { return b >= 'A' && b <= 'Z'; }

// How common each byte is, higher for more common: the bytes of English
// text in their usual order, then digits, capitals and punctuation, then
// the rest of ASCII, control bytes and bytes above 7Fh, with 00h and FFh
// as common as in binary files. Only the order matters.
constexpr std::array<uint8_t, 256> makeCommonness() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = i < 0x20 ? 20 : i < 0x7F ? 40 : 10;
  constexpr char common[] =
      " etaoinshrdlu\ncmwfgypb,.vkTAISHWMBCx\"'-0DjqzN1LRP2EFGOY5;3849:67!?()J\tUVK\rQXZ";
  int score = 250;
  for (char ch : common) {
    if (ch != 0) t[static_cast<uint8_t>(ch)] = static_cast<uint8_t>(score--);
  }
  t[0x00] = 200;
  t[0xFF] = 120;
  return t;
}
constexpr std::array<uint8_t, 256> COMMONNESS = makeCommonness();

ByteTest byteTest(const SearchKey& key, int index) {
  uint8_t b = key.bytes[index];
  if (key.foldCase && isUpperLetter(b)) return {0x20, static_cast<uint8_t>(b | 0x20)};
  return {0, b};
}

// A folded key byte stands for both cases: as common as the more common.
int commonness(const SearchKey& key, int index) {
  uint8_t b = key.bytes[index];
  int c = COMMONNESS[b];
  if (key.foldCase && isUpperLetter(b)) c = std::max(c, static_cast<int>(COMMONNESS[b | 0x20]));
  return c;
}

inline bool matchesScalar(const uint8_t* p, const SearchKey& key) {
  if (!key.foldCase) return std::memcmp(p, key.bytes.data(), key.length) == 0;
  for (int i = 0; i < key.length; ++i) {
    uint8_t b = p[i];
    if ((isLowerLetter(b) ? b - 0x20 : b) != key.bytes[i]) return false;
  }
  return true;
}

// Positions from..last one at a time; stops at the first when `all` is
// false.
inline void scanTail(const ScanPlan& plan, const uint8_t* d, int64_t i, int64_t last, bool all,
                     int64_t& first, int64_t& count) {
  for (; i <= last; ++i) {
    if (matchesScalar(d + i, plan.key)) {
      if (first < 0) first = i;
      ++count;
      if (!all) return;
    }
  }
}

#ifdef TAVO_SEARCH_X86
// The whole key at p, with `end` the end of the bytes that may be read.
inline bool matchesAt(const ScanPlan& plan, const uint8_t* p, const uint8_t* end) {
  const int k = plan.key.length;
  if (k > 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k - 16));
    __m128i ea = _mm_cmpeq_epi8(
        _mm_or_si128(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.headOr.data()))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.headValue.data())));
    __m128i eb = _mm_cmpeq_epi8(
        _mm_or_si128(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.tailOr.data()))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.tailValue.data())));
    return _mm_movemask_epi8(_mm_and_si128(ea, eb)) == 0xFFFF;
  }
  if (end - p < 16) return matchesScalar(p, plan.key);
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i ea = _mm_cmpeq_epi8(
      _mm_or_si128(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.headOr.data()))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.headValue.data())));
  const auto m = static_cast<uint32_t>(_mm_movemask_epi8(ea));
  return (m & plan.lengthMask) == plan.lengthMask;
}

// The candidates of a filter mask of the positions from i. Counting adds
// the ones that hold the key; finding returns at the first (true).
inline bool takeCandidates(const ScanPlan& plan, const uint8_t* d, const uint8_t* end, int64_t i,
                           uint64_t mask, bool all, int64_t& first, int64_t& count) {
  if (plan.exact) {
    if (!all) {
      first = i + __builtin_ctzll(mask);
      return true;
    }
    count += __builtin_popcountll(mask);
    return false;
  }
  while (mask != 0) {
    const int bit = __builtin_ctzll(mask);
    const bool hit = matchesAt(plan, d + i + bit, end);
    if (!all && hit) {
      first = i + bit;
      return true;
    }
    count += hit;
    mask &= mask - 1;
  }
  return false;
}

// The vector loops stop with at least this many positions left, so that
// the filter's loads stay inside the bytes; the rest goes one at a time.
template <bool ALL>
int64_t scanSse2(const ScanPlan& plan, const uint8_t* d, int64_t from, int64_t last,
                 int64_t& count) {
  const __m128i o1 = _mm_set1_epi8(static_cast<char>(plan.test1.orMask));
  const __m128i v1 = _mm_set1_epi8(static_cast<char>(plan.test1.value));
  const __m128i o2 = _mm_set1_epi8(static_cast<char>(plan.test2.orMask));
  const __m128i v2 = _mm_set1_epi8(static_cast<char>(plan.test2.value));
  const uint8_t* end = d + last + plan.key.length;
  const uint8_t* p1 = d + plan.rare1;
  const uint8_t* p2 = d + plan.rare2;
  int64_t first = -1;
  int64_t i = from;
  for (; i + 32 <= last + 1; i += 32) {
    __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + i));
    __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + i + 16));
    __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + i));
    __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + i + 16));
    __m128i m0 = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a0, o1), v1),
                               _mm_cmpeq_epi8(_mm_or_si128(b0, o2), v2));
    __m128i m1 = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a1, o1), v1),
                               _mm_cmpeq_epi8(_mm_or_si128(b1, o2), v2));
    auto mask = static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m0)) |
                                      (static_cast<uint32_t>(_mm_movemask_epi8(m1)) << 16));
    if (mask != 0 && takeCandidates(plan, d, end, i, mask, ALL, first, count)) return first;
  }
  scanTail(plan, d, i, last, ALL, first, count);
  return first;
}

// The whole key at p, the plan's comparisons already in registers; 1 for
// an occurrence, else 0. All 16 bytes from p may be read.
template <bool LONG>
inline int hitAt(const uint8_t* p, int k, __m128i ho, __m128i hv, __m128i to, __m128i tv,
                 uint32_t lengthMask) {
  __m128i ea =
      _mm_cmpeq_epi8(_mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), ho), hv);
  if (LONG) {
    __m128i eb = _mm_cmpeq_epi8(
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k - 16)), to), tv);
    ea = _mm_and_si128(ea, eb);
  }
  const auto m = static_cast<uint32_t>(_mm_movemask_epi8(ea));
  return static_cast<int>((m & lengthMask) == lengthMask);
}

// Counting with a filter that lets through more than the occurrences
// (keys of 3 bytes or more). Where candidates are rare, a branch on each
// mask of 64 positions is nearly always right and costs nothing. Where
// they are dense (a match every few hundred bytes), that branch is
// mispredicted about as often as it is taken; there the masks of 2 KiB of
// positions are written out as a list of candidates without a branch
// (one per mask, more only in a loop that is rarely entered) and the
// list is checked in one loop whose only branch is its end. The counter
// looks at 16 KiB at a time and takes the form the candidates of the
// last 16 KiB call for.
struct Filter {
  __m256i o1, v1, o2, v2;
  __m128i ho, hv, to, tv;
  uint32_t lengthMask;
  int k;
  const uint8_t* p1;
  const uint8_t* p2;
};

__attribute__((target("avx2"))) inline Filter makeFilter(const ScanPlan& plan, const uint8_t* d) {
  Filter f;
  f.o1 = _mm256_set1_epi8(static_cast<char>(plan.test1.orMask));
  f.v1 = _mm256_set1_epi8(static_cast<char>(plan.test1.value));
  f.o2 = _mm256_set1_epi8(static_cast<char>(plan.test2.orMask));
  f.v2 = _mm256_set1_epi8(static_cast<char>(plan.test2.value));
  f.ho = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.headOr.data()));
  f.hv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.headValue.data()));
  f.to = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.tailOr.data()));
  f.tv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.tailValue.data()));
  f.lengthMask = plan.lengthMask;
  f.k = plan.key.length;
  f.p1 = d + plan.rare1;
  f.p2 = d + plan.rare2;
  return f;
}

__attribute__((target("avx2"))) inline uint64_t filterMask(const Filter& f, int64_t i) {
  __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f.p1 + i));
  __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f.p1 + i + 32));
  __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f.p2 + i));
  __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f.p2 + i + 32));
  __m256i m0 = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a0, f.o1), f.v1),
                                _mm256_cmpeq_epi8(_mm256_or_si256(b0, f.o2), f.v2));
  __m256i m1 = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a1, f.o1), f.v1),
                                _mm256_cmpeq_epi8(_mm256_or_si256(b1, f.o2), f.v2));
  return static_cast<uint32_t>(_mm256_movemask_epi8(m0)) |
         (static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(m1))) << 32);
}

template <bool LONG>
inline int hit(const Filter& f, const uint8_t* p) {
  return hitAt<LONG>(p, f.k, f.ho, f.hv, f.to, f.tv, f.lengthMask);
}

// Masks of 64 positions from i to `end` (exclusive, a multiple of 64 on);
// `candidates` gets how many the filter let through.
template <bool LONG>
__attribute__((target("avx2"))) int64_t countSparse(const Filter& f, const uint8_t* d, int64_t i,
                                                    int64_t end, int64_t& candidates) {
  int64_t count = 0;
  for (; i < end; i += 64) {
    uint64_t mask = filterMask(f, i);
    if (mask == 0) continue;
    candidates += __builtin_popcountll(mask);
    do {
      count += hit<LONG>(f, d + i + __builtin_ctzll(mask));
      mask &= mask - 1;
    } while (mask != 0);
  }
  return count;
}

constexpr int BATCH_MASKS = 32;
// Each mask's first candidate is written out unconditionally; a second
// one in 64 positions is rare enough in dense text for its loop's branch
// to be nearly always right, and writing more costs more than it saves.
constexpr int DENSE_STORES = 1;
template <bool LONG>
__attribute__((target("avx2"))) int64_t countDense(const Filter& f, const uint8_t* d, int64_t i,
                                                   int64_t end, int64_t& candidates) {
  constexpr uint64_t TOP = uint64_t{1} << 63;
  uint32_t list[BATCH_MASKS * 64 + 4];
  int64_t count = 0;
  while (i < end) {
    const uint8_t* base = d + i;
    int n = 0;
    for (uint32_t at = 0; at < BATCH_MASKS * 64 && i < end; at += 64, i += 64) {
      uint64_t mask = filterMask(f, i);
      const int found = __builtin_popcountll(mask);
      uint32_t* out = list + n;
      // The entries past `found` are never checked.
      for (int j = 0; j < DENSE_STORES; ++j) {
        out[j] = at + static_cast<uint32_t>(__builtin_ctzll(mask | TOP));
        mask &= mask - 1;
      }
      for (int j = DENSE_STORES; mask != 0; ++j) {
        out[j] = at + static_cast<uint32_t>(__builtin_ctzll(mask));
        mask &= mask - 1;
      }
      n += found;
    }
    candidates += n;
    for (int j = 0; j < n; ++j) count += hit<LONG>(f, base + list[j]);
  }
  return count;
}

// For a key of up to COMPARE_ALL bytes, the dense count compares every
// byte of the key at every position instead: no candidate list, no check,
// only a popcount of the mask. (Up to 6 bytes this is faster on a text
// with a match every 140 bytes; from 8 bytes on, the list is.)
constexpr int COMPARE_ALL = 6;
template <int K>
__attribute__((target("avx2"))) inline uint64_t comparedMask(const __m256i* ors,
                                                             const __m256i* values,
                                                             const uint8_t* p) {
  __m256i m0 = _mm256_cmpeq_epi8(
      _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), ors[0]), values[0]);
  __m256i m1 = _mm256_cmpeq_epi8(
      _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), ors[0]),
      values[0]);
#pragma GCC unroll 8
  for (int j = 1; j < K; ++j) {
    m0 = _mm256_and_si256(
        m0,
        _mm256_cmpeq_epi8(
            _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + j)), ors[j]),
            values[j]));
    m1 = _mm256_and_si256(
        m1, _mm256_cmpeq_epi8(
                _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + j + 32)),
                                ors[j]),
                values[j]));
  }
  return static_cast<uint32_t>(_mm256_movemask_epi8(m0)) |
         (static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(m1))) << 32);
}

template <int K>
__attribute__((target("avx2"))) void loadCompared(const ScanPlan& plan, __m256i* ors,
                                                  __m256i* values) {
  for (int j = 0; j < K; ++j) {
    ors[j] = _mm256_set1_epi8(static_cast<char>(plan.headOr[j]));
    values[j] = _mm256_set1_epi8(static_cast<char>(plan.headValue[j]));
  }
}

template <int K>
__attribute__((target("avx2"))) int64_t countCompared(const ScanPlan& plan, const uint8_t* d,
                                                      int64_t i, int64_t end, int64_t& candidates) {
  __m256i ors[K], values[K];
  loadCompared<K>(plan, ors, values);
  int64_t count = 0;
  for (; i < end; i += 64) count += __builtin_popcountll(comparedMask<K>(ors, values, d + i));
  // Every occurrence is a candidate that passed: dense stays dense.
  candidates += count;
  return count;
}

// A mask's positions written out from list + n on, each `at` plus its
// bit: four entries whatever the count (those past it are never read),
// more only in a loop that is rarely entered; n moves on by the count.
[[gnu::always_inline]] inline void writeOut(uint64_t mask, uint32_t at, uint32_t* list,
                                            int64_t& n) {
  constexpr uint64_t TOP = uint64_t{1} << 63;
  const int found = __builtin_popcountll(mask);
  uint32_t* out = list + n;
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) {
    out[j] = at + static_cast<uint32_t>(__builtin_ctzll(mask | TOP));
    mask &= mask - 1;
  }
  for (int j = 4; mask != 0; ++j) {
    out[j] = at + static_cast<uint32_t>(__builtin_ctzll(mask));
    mask &= mask - 1;
  }
  n += found;
}

// The candidates from list[from] to list[n - 1] that hold the key, kept
// in order by moving the list's end on by each check's result; returns
// the new end.
template <class Hit>
[[gnu::always_inline]] inline int64_t keepHits(uint32_t* list, int64_t from, int64_t n, Hit hit) {
  int64_t kept = from;
  for (int64_t j = from; j < n; ++j) {
    const uint32_t at = list[j];
    list[kept] = at;
    kept += hit(at);
  }
  return kept;
}

// The list of replace all for a short key, from the masks of every byte.
template <int K>
__attribute__((target("avx2"))) int64_t listCompared(const ScanPlan& plan, const uint8_t* d,
                                                     int64_t& from, int64_t last, uint32_t* list) {
  __m256i ors[K], values[K];
  loadCompared<K>(plan, ors, values);
  int64_t n = 0;
  int64_t i = from;
  for (; i + 64 <= last + 1; i += 64)
    writeOut(comparedMask<K>(ors, values, d + i), static_cast<uint32_t>(i), list, n);
  from = i;
  return n;
}

using CompareFn = int64_t (*)(const ScanPlan&, const uint8_t*, int64_t, int64_t, int64_t&);
using ListFn = int64_t (*)(const ScanPlan&, const uint8_t*, int64_t&, int64_t, uint32_t*);
template <int... K>
constexpr std::array<CompareFn, sizeof...(K)> compareTable(std::integer_sequence<int, K...>) {
  return {countCompared<K + 1>...};
}
template <int... K>
constexpr std::array<ListFn, sizeof...(K)> listTable(std::integer_sequence<int, K...>) {
  return {listCompared<K + 1>...};
}
constexpr auto COMPARED = compareTable(std::make_integer_sequence<int, COMPARE_ALL>());
constexpr auto LISTED = listTable(std::make_integer_sequence<int, COMPARE_ALL>());

constexpr int64_t SEGMENT = 16 << 10;
// Dense: more than one candidate in 16 masks.
constexpr int64_t DENSE_MASKS = 16;

// The forms of the counter on 32-byte vectors, each over one segment.
template <bool LONG>
struct Forms256 {
  __attribute__((target("avx2"))) static int64_t sparse(const ScanPlan& plan, const uint8_t* d,
                                                        int64_t i, int64_t end,
                                                        int64_t& candidates) {
    return countSparse<LONG>(makeFilter(plan, d), d, i, end, candidates);
  }
  __attribute__((target("avx2"))) static int64_t dense(const ScanPlan& plan, const uint8_t* d,
                                                       int64_t i, int64_t end,
                                                       int64_t& candidates) {
    return countDense<LONG>(makeFilter(plan, d), d, i, end, candidates);
  }
  static int64_t compared(const ScanPlan& plan, const uint8_t* d, int64_t i, int64_t end,
                          int64_t& candidates) {
    return COMPARED[plan.key.length - 1](plan, d, i, end, candidates);
  }
};

// Counts from `from` as far as whole masks go with their checks inside
// the bytes, 16 KiB at a time in the form the last 16 KiB called for;
// `from` ends where the rest is to be counted.
template <class Forms, bool LONG>
int64_t countSegments(const ScanPlan& plan, const uint8_t* d, int64_t& from, int64_t last) {
  const int k = plan.key.length;
  // A check reads 16 bytes from its candidate, at most position 63 of its
  // mask (a short key's check may reach past the key).
  const int64_t lastStart = std::min(last + 1 - 64, LONG ? last : last + k - 16 - 63);
  if (lastStart < from) return 0;
  const int64_t end = from + (lastStart - from) / 64 * 64 + 64;
  int64_t count = 0;
  bool dense = false;
  for (int64_t i = from; i < end;) {
    const int64_t segmentEnd = std::min(i + SEGMENT, end);
    int64_t candidates = 0;
    if (!dense) {
      count += Forms::sparse(plan, d, i, segmentEnd, candidates);
    } else if (k <= COMPARE_ALL) {
      count += Forms::compared(plan, d, i, segmentEnd, candidates);
    } else {
      count += Forms::dense(plan, d, i, segmentEnd, candidates);
    }
    dense = candidates * DENSE_MASKS > (segmentEnd - i) / 64;
    i = segmentEnd;
  }
  from = end;
  return count;
}

// The same forms on 64-byte vectors: a filter of 64 positions is two
// loads and two comparisons into a mask register, a third of the work of
// the 32-byte form, and a short key's every byte costs a load and a
// comparison. The checks of candidates are those of the 32-byte form.
#define TAVO_AVX512 __attribute__((target("avx512f,avx512bw,avx2,bmi,bmi2,popcnt")))
struct Filter512 {
  __m512i o1, v1, o2, v2;
  __m128i ho, hv, to, tv;
  uint32_t lengthMask;
  int k;
  const uint8_t* p1;
  const uint8_t* p2;
};

TAVO_AVX512 inline Filter512 makeFilter512(const ScanPlan& plan, const uint8_t* d) {
  Filter512 f;
  f.o1 = _mm512_set1_epi8(static_cast<char>(plan.test1.orMask));
  f.v1 = _mm512_set1_epi8(static_cast<char>(plan.test1.value));
  f.o2 = _mm512_set1_epi8(static_cast<char>(plan.test2.orMask));
  f.v2 = _mm512_set1_epi8(static_cast<char>(plan.test2.value));
  f.ho = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.headOr.data()));
  f.hv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.headValue.data()));
  f.to = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.tailOr.data()));
  f.tv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.tailValue.data()));
  f.lengthMask = plan.lengthMask;
  f.k = plan.key.length;
  f.p1 = d + plan.rare1;
  f.p2 = d + plan.rare2;
  return f;
}

// The bytes at p as compared with a key byte: OR-ed with its mask when
// the key folds case (a case-sensitive key's masks are all 0, and the
// OR costs more in this form than its share of the instructions).
template <bool FOLD>
TAVO_AVX512 inline __m512i folded(const uint8_t* p, __m512i orMask) {
  const __m512i a = _mm512_loadu_si512(p);
  return FOLD ? _mm512_or_si512(a, orMask) : a;
}

template <bool FOLD>
TAVO_AVX512 inline uint64_t filterMask512(const Filter512& f, int64_t i) {
  const __mmask64 m = _mm512_cmpeq_epi8_mask(folded<FOLD>(f.p1 + i, f.o1), f.v1);
  return _mm512_mask_cmpeq_epi8_mask(m, folded<FOLD>(f.p2 + i, f.o2), f.v2);
}

template <bool LONG>
TAVO_AVX512 inline int hit512(const Filter512& f, const uint8_t* p) {
  return hitAt<LONG>(p, f.k, f.ho, f.hv, f.to, f.tv, f.lengthMask);
}

template <bool LONG, bool FOLD>
struct Forms512 {
  TAVO_AVX512 static int64_t sparse(const ScanPlan& plan, const uint8_t* d, int64_t i, int64_t end,
                                    int64_t& candidates) {
    const Filter512 f = makeFilter512(plan, d);
    int64_t count = 0;
    for (; i < end; i += 64) {
      uint64_t mask = filterMask512<FOLD>(f, i);
      if (mask == 0) continue;
      candidates += __builtin_popcountll(mask);
      do {
        count += hit512<LONG>(f, d + i + __builtin_ctzll(mask));
        mask &= mask - 1;
      } while (mask != 0);
    }
    return count;
  }
  TAVO_AVX512 static int64_t dense(const ScanPlan& plan, const uint8_t* d, int64_t i, int64_t end,
                                   int64_t& candidates) {
    constexpr uint64_t TOP = uint64_t{1} << 63;
    const Filter512 f = makeFilter512(plan, d);
    uint32_t list[BATCH_MASKS * 64 + 4];
    int64_t count = 0;
    while (i < end) {
      const uint8_t* base = d + i;
      int n = 0;
      for (uint32_t at = 0; at < BATCH_MASKS * 64 && i < end; at += 64, i += 64) {
        uint64_t mask = filterMask512<FOLD>(f, i);
        const int found = __builtin_popcountll(mask);
        uint32_t* out = list + n;
        // The entries past `found` are never checked.
        for (int j = 0; j < DENSE_STORES; ++j) {
          out[j] = at + static_cast<uint32_t>(__builtin_ctzll(mask | TOP));
          mask &= mask - 1;
        }
        for (int j = DENSE_STORES; mask != 0; ++j) {
          out[j] = at + static_cast<uint32_t>(__builtin_ctzll(mask));
          mask &= mask - 1;
        }
        n += found;
      }
      candidates += n;
      for (int j = 0; j < n; ++j) count += hit512<LONG>(f, base + list[j]);
    }
    return count;
  }
  template <int K>
  TAVO_AVX512 static int64_t comparedK(const ScanPlan& plan, const uint8_t* d, int64_t i,
                                       int64_t end, int64_t& candidates) {
    __m512i ors[K], values[K];
    for (int j = 0; j < K; ++j) {
      ors[j] = _mm512_set1_epi8(static_cast<char>(plan.headOr[j]));
      values[j] = _mm512_set1_epi8(static_cast<char>(plan.headValue[j]));
    }
    int64_t count = 0;
    for (; i < end; i += 64) {
      __mmask64 m = _mm512_cmpeq_epi8_mask(folded<FOLD>(d + i, ors[0]), values[0]);
#pragma GCC unroll 8
      for (int j = 1; j < K; ++j)
        m = _mm512_mask_cmpeq_epi8_mask(m, folded<FOLD>(d + i + j, ors[j]), values[j]);
      count += __builtin_popcountll(m);
    }
    // Every occurrence is a candidate that passed: dense stays dense.
    candidates += count;
    return count;
  }
  static int64_t compared(const ScanPlan& plan, const uint8_t* d, int64_t i, int64_t end,
                          int64_t& candidates) {
    static_assert(COMPARE_ALL == 6);
    switch (plan.key.length) {
      case 3: return comparedK<3>(plan, d, i, end, candidates);
      case 4: return comparedK<4>(plan, d, i, end, candidates);
      case 5: return comparedK<5>(plan, d, i, end, candidates);
      default: return comparedK<6>(plan, d, i, end, candidates);
    }
  }
};

// The list of occurrences, for replace all, in the way the dense count
// checks its candidates: the filter's masks written out without a branch,
// then each candidate checked and kept by moving the end of the list on
// by its result. Returns the list's length; `from` ends where the rest is
// to be listed.
template <bool LONG>
__attribute__((target("avx2"))) int64_t listAvx2(const ScanPlan& plan, const uint8_t* d,
                                                 int64_t& from, int64_t last, uint32_t* list) {
  if (plan.key.length <= COMPARE_ALL) return LISTED[plan.key.length - 1](plan, d, from, last, list);
  const Filter f = makeFilter(plan, d);
  const int64_t lastStart = std::min(last + 1 - 64, LONG ? last : last + f.k - 16 - 63);
  if (lastStart < from) return 0;
  const int64_t end = from + (lastStart - from) / 64 * 64 + 64;
  int64_t n = 0;
  for (int64_t i = from; i < end;) {
    const int64_t batchStart = n;
    for (int b = 0; b < BATCH_MASKS && i < end; ++b, i += 64)
      writeOut(filterMask(f, i), static_cast<uint32_t>(i), list, n);
    if (!plan.exact)
      n = keepHits(list, batchStart, n, [&](uint32_t at) {
        return hitAt<LONG>(d + at, f.k, f.ho, f.hv, f.to, f.tv, f.lengthMask);
      });
  }
  from = end;
  return n;
}

// The list on 64-byte vectors: a short key's every byte compared into a
// mask register (a third of the instructions of the 32-byte form), a
// longer key's filter and checks as in the 512-bit count, each list
// written out as listAvx2 writes it.
template <bool FOLD, int K>
TAVO_AVX512 int64_t listCompared512(const ScanPlan& plan, const uint8_t* d, int64_t& from,
                                    int64_t last, uint32_t* list) {
  __m512i ors[K], values[K];
  for (int j = 0; j < K; ++j) {
    ors[j] = _mm512_set1_epi8(static_cast<char>(plan.headOr[j]));
    values[j] = _mm512_set1_epi8(static_cast<char>(plan.headValue[j]));
  }
  int64_t n = 0;
  int64_t i = from;
  for (; i + 64 <= last + 1; i += 64) {
    __mmask64 m = _mm512_cmpeq_epi8_mask(folded<FOLD>(d + i, ors[0]), values[0]);
#pragma GCC unroll 8
    for (int j = 1; j < K; ++j)
      m = _mm512_mask_cmpeq_epi8_mask(m, folded<FOLD>(d + i + j, ors[j]), values[j]);
    writeOut(m, static_cast<uint32_t>(i), list, n);
  }
  from = i;
  return n;
}

template <bool LONG, bool FOLD>
TAVO_AVX512 int64_t listFiltered512(const ScanPlan& plan, const uint8_t* d, int64_t& from,
                                    int64_t last, uint32_t* list) {
  const Filter512 f = makeFilter512(plan, d);
  const int64_t lastStart = std::min(last + 1 - 64, LONG ? last : last + f.k - 16 - 63);
  if (lastStart < from) return 0;
  const int64_t end = from + (lastStart - from) / 64 * 64 + 64;
  int64_t n = 0;
  for (int64_t i = from; i < end;) {
    const int64_t batchStart = n;
    for (int b = 0; b < BATCH_MASKS && i < end; ++b, i += 64)
      writeOut(filterMask512<FOLD>(f, i), static_cast<uint32_t>(i), list, n);
    n = keepHits(list, batchStart, n, [&](uint32_t at) {
      return hitAt<LONG>(d + at, f.k, f.ho, f.hv, f.to, f.tv, f.lengthMask);
    });
  }
  from = end;
  return n;
}

template <bool FOLD>
int64_t list512Folded(const ScanPlan& plan, const uint8_t* d, int64_t& from, int64_t last,
                      uint32_t* list) {
  static_assert(COMPARE_ALL == 6);
  switch (plan.key.length) {
    case 1: return listCompared512<FOLD, 1>(plan, d, from, last, list);
    case 2: return listCompared512<FOLD, 2>(plan, d, from, last, list);
    case 3: return listCompared512<FOLD, 3>(plan, d, from, last, list);
    case 4: return listCompared512<FOLD, 4>(plan, d, from, last, list);
    case 5: return listCompared512<FOLD, 5>(plan, d, from, last, list);
    case 6: return listCompared512<FOLD, 6>(plan, d, from, last, list);
    default:
      return plan.key.length > 16 ? listFiltered512<true, FOLD>(plan, d, from, last, list)
                                  : listFiltered512<false, FOLD>(plan, d, from, last, list);
  }
}

int64_t list512(const ScanPlan& plan, const uint8_t* d, int64_t& from, int64_t last,
                uint32_t* list) {
  return plan.key.foldCase ? list512Folded<true>(plan, d, from, last, list)
                           : list512Folded<false>(plan, d, from, last, list);
}

template <bool ALL, bool WIDE>
__attribute__((target("avx2"))) int64_t scanAvx2(const ScanPlan& plan, const uint8_t* d,
                                                 int64_t from, int64_t last, int64_t& count) {
  const __m256i o1 = _mm256_set1_epi8(static_cast<char>(plan.test1.orMask));
  const __m256i v1 = _mm256_set1_epi8(static_cast<char>(plan.test1.value));
  const __m256i o2 = _mm256_set1_epi8(static_cast<char>(plan.test2.orMask));
  const __m256i v2 = _mm256_set1_epi8(static_cast<char>(plan.test2.value));
  const uint8_t* end = d + last + plan.key.length;
  const uint8_t* p1 = d + plan.rare1;
  const uint8_t* p2 = d + plan.rare2;
  int64_t first = -1;
  int64_t i = from;
  if (ALL && !plan.exact) {
    if (WIDE) {
      if (plan.key.foldCase) {
        count += plan.key.length > 16
                     ? countSegments<Forms512<true, true>, true>(plan, d, i, last)
                     : countSegments<Forms512<false, true>, false>(plan, d, i, last);
      } else {
        count += plan.key.length > 16
                     ? countSegments<Forms512<true, false>, true>(plan, d, i, last)
                     : countSegments<Forms512<false, false>, false>(plan, d, i, last);
      }
    } else {
      count += plan.key.length > 16 ? countSegments<Forms256<true>, true>(plan, d, i, last)
                                    : countSegments<Forms256<false>, false>(plan, d, i, last);
    }
  }
  for (; i + 64 <= last + 1; i += 64) {
    __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p1 + i));
    __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p1 + i + 32));
    __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p2 + i));
    __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p2 + i + 32));
    __m256i m0 = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a0, o1), v1),
                                  _mm256_cmpeq_epi8(_mm256_or_si256(b0, o2), v2));
    __m256i m1 = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a1, o1), v1),
                                  _mm256_cmpeq_epi8(_mm256_or_si256(b1, o2), v2));
    uint64_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(m0)) |
                    (static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(m1))) << 32);
    if (ALL && plan.exact) {
      count += __builtin_popcountll(mask);
      continue;
    }
    if (mask != 0 && takeCandidates(plan, d, end, i, mask, ALL, first, count)) return first;
  }
  // The rest through the narrower form, which ends in the plain loop.
  if (i <= last) return scanSse2<ALL>(plan, d, i, last, count);
  return first;
}

using ScanFn = int64_t (*)(const ScanPlan&, const uint8_t*, int64_t, int64_t, int64_t&);
struct ScanFns {
  ScanFn first;
  ScanFn all;
  ListFn listShort;
  ListFn listLong;
  ScanForm form;
};
ScanFns pickScan(ScanForm widest) {
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2");
  if (widest >= ScanForm::Avx512 && avx2 && __builtin_cpu_supports("avx512f") &&
      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("bmi2"))
    return {scanAvx2<false, true>, scanAvx2<true, true>, list512, list512, ScanForm::Avx512};
  if (widest >= ScanForm::Avx2 && avx2)
    return {scanAvx2<false, false>, scanAvx2<true, false>, listAvx2<false>, listAvx2<true>,
            ScanForm::Avx2};
  return {scanSse2<false>, scanSse2<true>, nullptr, nullptr, ScanForm::Sse2};
}
#else
template <bool ALL>
int64_t scanPlain(const ScanPlan& plan, const uint8_t* d, int64_t from, int64_t last,
                  int64_t& count) {
  int64_t first = -1;
  if (!plan.key.foldCase) {
    // memchr on the rarest byte, then the whole key.
    const uint8_t b = plan.key.bytes[plan.rare1];
    int64_t i = from;
    while (i <= last) {
      const void* hit = std::memchr(d + i + plan.rare1, b, static_cast<size_t>(last - i + 1));
      if (hit == nullptr) break;
      i = static_cast<const uint8_t*>(hit) - d - plan.rare1;
      if (matchesScalar(d + i, plan.key)) {
        if (first < 0) first = i;
        ++count;
        if (!ALL) break;
      }
      ++i;
    }
    return first;
  }
  scanTail(plan, d, from, last, ALL, first, count);
  return first;
}
using ScanFn = int64_t (*)(const ScanPlan&, const uint8_t*, int64_t, int64_t, int64_t&);
using ListFn = int64_t (*)(const ScanPlan&, const uint8_t*, int64_t&, int64_t, uint32_t*);
struct ScanFns {
  ScanFn first;
  ScanFn all;
  ListFn listShort;
  ListFn listLong;
  ScanForm form;
};
ScanFns pickScan(ScanForm) {
  return {scanPlain<false>, scanPlain<true>, nullptr, nullptr, ScanForm::Plain};
}
#endif

// Chosen once, at the first scan (again only when a test asks).
ScanFns& scanFunctions() {
  static ScanFns fns = pickScan(ScanForm::Avx512);
  return fns;
}

}  // namespace

ScanPlan planScan(const SearchKey& key) {
  ScanPlan plan;
  plan.key = key;
  const int k = key.length;
  if (k <= 0) return plan;
  // The rarest byte, then the rarest at another index; ties go to the
  // later index, so that a key's first and last byte are tested when the
  // table cannot tell them apart.
  int r1 = 0;
  for (int i = 1; i < k; ++i) {
    if (commonness(key, i) <= commonness(key, r1)) r1 = i;
  }
  int r2 = r1;
  for (int i = 0; i < k; ++i) {
    if (i != r1 && (r2 == r1 || commonness(key, i) <= commonness(key, r2))) r2 = i;
  }
  plan.rare1 = r1;
  plan.rare2 = r2;
  plan.test1 = byteTest(key, r1);
  plan.test2 = byteTest(key, r2);
  plan.exact = k <= 2;
  for (int i = 0; i < 16; ++i) {
    if (i < k) {
      ByteTest t = byteTest(key, i);
      plan.headOr[i] = t.orMask;
      plan.headValue[i] = t.value;
    }
    if (k > 16) {
      ByteTest t = byteTest(key, k - 16 + i);
      plan.tailOr[i] = t.orMask;
      plan.tailValue[i] = t.value;
    }
  }
  plan.lengthMask = k >= 16 ? 0xFFFFu : (1u << k) - 1;
  return plan;
}

int64_t scanFirst(const ScanPlan& plan, const uint8_t* d, int64_t from, int64_t last) {
  if (plan.key.length <= 0 || from < 0 || from > last) return -1;
  int64_t count = 0;
  return scanFunctions().first(plan, d, from, last, count);
}

int64_t scanCount(const ScanPlan& plan, const uint8_t* d, int64_t from, int64_t last) {
  if (plan.key.length <= 0 || from < 0 || from > last) return 0;
  int64_t count = 0;
  scanFunctions().all(plan, d, from, last, count);
  return count;
}

int64_t scanList(const ScanPlan& plan, const uint8_t* d, int64_t from, int64_t last,
                 uint32_t* out) {
  if (plan.key.length <= 0 || from < 0 || from > last) return 0;
  const ScanFns& fns = scanFunctions();
  int64_t n = 0;
  if (ListFn list = plan.key.length > 16 ? fns.listLong : fns.listShort; list != nullptr)
    n = list(plan, d, from, last, out);
  // The rest, one occurrence at a time.
  for (int64_t count = 0; from <= last; ++from) {
    const int64_t p = fns.first(plan, d, from, last, count);
    if (p < 0) break;
    out[n++] = static_cast<uint32_t>(p);
    from = p;
  }
  return n;
}

ScanForm useScanForm(ScanForm widest) {
  ScanFns& fns = scanFunctions();
  fns = pickScan(widest);
  return fns.form;
}

bool matchesHere(const ScanPlan& plan, const uint8_t* p) { return matchesScalar(p, plan.key); }

namespace {

constexpr std::array<uint8_t, 256> makeFoldTable() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    auto b = static_cast<uint8_t>(i);
    t[i] = isLowerLetter(b) ? static_cast<uint8_t>(b - 0x20) : b;
  }
  return t;
}
constexpr std::array<uint8_t, 256> FOLD = makeFoldTable();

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
  return scanFirst(planScan(key), data, from, n - key.length);
}

int64_t countInMemory(const uint8_t* data, int64_t n, const SearchKey& key) {
  if (key.length <= 0) return 0;
  return scanCount(planScan(key), data, 0, n - key.length);
}

}  // namespace tavo::search

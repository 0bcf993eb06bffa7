// The case kernels: lower and upper case flip bit 5 of every letter of the
// other case, many bytes at a time in vector registers (with 32-byte
// vectors where the processor has them, chosen once at run time); proper
// case classifies 64 bytes at a time into bit masks and works out its
// word-start flag for all of them at once.
#include <cstddef>
#include <cstring>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "editor/engines.h"

namespace tavo::editor {
namespace {

constexpr uint8_t CASE_BIT = 0x20;

// Flips the case bit of every byte from `first` to `first` + 25 and returns
// the count of bytes flipped, in vectors of type V.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint8_t Bytes32 __attribute__((vector_size(32)));

// The top bits of `width` mask lanes (bytes of 00h or FFh), as the bits
// of an integer.
__attribute__((always_inline)) inline uint32_t laneBits(const uint8_t* lanes, size_t width) {
  uint32_t bits = 0;
#if defined(__x86_64__)
  // Sixteen lanes at a time through the SSE2 form every such machine has.
  for (size_t k = 0; k < width; k += 16) {
    const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + k));
    bits |= static_cast<uint32_t>(_mm_movemask_epi8(half)) << k;
  }
#else
  for (size_t k = 0; k < width; ++k) bits |= static_cast<uint32_t>(lanes[k] >> 7) << k;
#endif
  return bits;
}

// With `flipped`, bit i of it is set for each byte i flipped.
template <class V>
__attribute__((always_inline)) inline int64_t flipRange(uint8_t* p, int64_t n, uint8_t first,
                                                        uint8_t* flipped) {
  constexpr int W = sizeof(V);
  const V base = V{} + first;
  const V span = V{} + 26;
  const V bit = V{} + CASE_BIT;
  int64_t count = 0;
  int64_t i = 0;
  while (n - i >= W) {
    // A lane counter of 8 bits holds at most 255 hits; sum it before then.
    V hits{};
    for (int round = 0; round < 255 && n - i >= W; ++round, i += W) {
      V v;
      std::memcpy(&v, p + i, W);
      V mask = reinterpret_cast<V>((v - base) < span);
      v ^= mask & bit;
      std::memcpy(p + i, &v, W);
      hits -= mask;
      if (flipped != nullptr) {
        uint8_t lanes[W];
        std::memcpy(lanes, &mask, W);
        const uint32_t bits = laneBits(lanes, W);
        std::memcpy(flipped + i / 8, &bits, W / 8);
      }
    }
    for (int k = 0; k < W; ++k) count += hits[k];
  }
  for (; i < n; ++i) {
    if (flipped != nullptr && i % 8 == 0) flipped[i / 8] = 0;
    if (static_cast<uint8_t>(p[i] - first) < 26) {
      p[i] ^= CASE_BIT;
      ++count;
      if (flipped != nullptr) flipped[i / 8] |= static_cast<uint8_t>(1U << (i % 8));
    }
  }
  return count;
}

int64_t flip16(uint8_t* p, int64_t n, uint8_t first, uint8_t* flipped) {
  return flipRange<Bytes16>(p, n, first, flipped);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) int64_t flip32(uint8_t* p, int64_t n, uint8_t first,
                                               uint8_t* flipped) {
  return flipRange<Bytes32>(p, n, first, flipped);
}
#endif

using FlipFn = int64_t (*)(uint8_t*, int64_t, uint8_t, uint8_t*);

FlipFn chooseFlip() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2")) return flip32;
#endif
  return flip16;
}

bool isSeparator(uint8_t b) {
  return b == 0x0D || b == 0x20 || b == 0x2A || b == 0x2D || b == 0x2F;
}

// A capital after a separator, small letters elsewhere. The flag goes on at
// a separator seen inside a word and off at the next letter.
int64_t properCase(uint8_t* p, int64_t n, bool& wordStart, uint8_t* flipped) {
  int64_t count = 0;
  bool word = wordStart;
  for (int64_t i = 0; i < n; ++i) {
    uint8_t b = p[i];
    if (flipped != nullptr) {
      if (i % 8 == 0) flipped[i / 8] = 0;
      const bool flips = word ? static_cast<uint8_t>(b - 'a') < 26
                              : static_cast<uint8_t>(b - 'A') < 26;
      if (flips) flipped[i / 8] |= static_cast<uint8_t>(1U << (i % 8));
    }
    bool capital = static_cast<uint8_t>(b - 'A') < 26;
    bool small = static_cast<uint8_t>(b - 'a') < 26;
    if (word) {
      if (small) {
        p[i] = b ^ CASE_BIT;
        ++count;
      }
      if (small || capital) word = false;
    } else if (capital) {
      p[i] = b ^ CASE_BIT;
      ++count;
    } else if (!small && isSeparator(b)) {
      word = true;
    }
  }
  wordStart = word;
  return count;
}

#if defined(__x86_64__)
// Bit i of each mask tells about byte i of 64: small letter, capital,
// separator.
struct Masks64 {
  uint64_t small = 0;
  uint64_t capital = 0;
  uint64_t separator = 0;
};

Masks64 classify64(const uint8_t* p) {
  Masks64 m;
  const __m128i smallFirst = _mm_set1_epi8('a');
  const __m128i capitalFirst = _mm_set1_epi8('A');
  const __m128i last = _mm_set1_epi8(25);
  for (ptrdiff_t k = 0; k < 4; ++k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    // x <= 25 as bytes without sign: min(x, 25) == x.
    __m128i s = _mm_sub_epi8(v, smallFirst);
    __m128i c = _mm_sub_epi8(v, capitalFirst);
    __m128i isSmall = _mm_cmpeq_epi8(_mm_min_epu8(s, last), s);
    __m128i isCapital = _mm_cmpeq_epi8(_mm_min_epu8(c, last), c);
    __m128i isSep =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x0D)),
                                  _mm_cmpeq_epi8(v, _mm_set1_epi8(0x20))),
                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x2A)),
                                  _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x2D)),
                                               _mm_cmpeq_epi8(v, _mm_set1_epi8(0x2F)))));
    const auto shift = static_cast<int>(16 * k);
    m.small |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(isSmall))) << shift;
    m.capital |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(isCapital)))
                 << shift;
    m.separator |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(isSep))) << shift;
  }
  return m;
}

// Flips the case bit of the bytes whose bits are set: each 16 bits are
// spread to 16 bytes (byte j of a group tests bit j % 8 of its half).
void flipBytes64(uint8_t* p, uint64_t flip) {
  const __m128i selector = _mm_set1_epi64x(static_cast<int64_t>(0x8040201008040201ULL));
  const __m128i bit = _mm_set1_epi8(CASE_BIT);
  constexpr uint64_t SPREAD = 0x0101010101010101ULL;
  for (ptrdiff_t k = 0; k < 4; ++k) {
    const uint64_t m = (flip >> (16 * k)) & 0xFFFF;
    if (m == 0) continue;
    __m128i spread = _mm_set_epi64x(static_cast<int64_t>((m >> 8) * SPREAD),
                                    static_cast<int64_t>((m & 0xFF) * SPREAD));
    __m128i mask = _mm_cmpeq_epi8(_mm_and_si128(spread, selector), selector);
    auto* q = reinterpret_cast<__m128i*>(p + 16 * k);
    _mm_storeu_si128(q, _mm_xor_si128(_mm_loadu_si128(q), _mm_and_si128(mask, bit)));
  }
}

// Proper case 64 bytes at a time. The flag before byte i is a carry chain:
// a separator sets it, a letter clears it, any other byte passes it on; so
// it is the carry into bit i of (separators | others) + separators + flag.
int64_t properCase64(uint8_t* p, int64_t n, bool& wordStart, uint8_t* flipped) {
  int64_t count = 0;
  uint64_t carry = wordStart ? 1 : 0;
  int64_t i = 0;
  for (; n - i >= 64; i += 64) {
    Masks64 m = classify64(p + i);
    const uint64_t others = ~(m.small | m.capital | m.separator);
    const uint64_t a = m.separator | others;
    const uint64_t b = m.separator;
    uint64_t sum;
    bool out = __builtin_add_overflow(a, b, &sum);
    out |= __builtin_add_overflow(sum, carry, &sum);
    const uint64_t flagBefore = sum ^ a ^ b;
    uint64_t flip = (flagBefore & m.small) | (~flagBefore & m.capital);
    count += __builtin_popcountll(flip);
    if (flip != 0) flipBytes64(p + i, flip);
    if (flipped != nullptr) std::memcpy(flipped + i / 8, &flip, 8);
    carry = out ? 1 : 0;
  }
  wordStart = carry != 0;
  return count + properCase(p + i, n - i, wordStart, flipped != nullptr ? flipped + i / 8 : nullptr);
}
#endif

}  // namespace

int64_t convertCase(CaseKind kind, uint8_t* bytes, int64_t n, bool& wordStart,
                    uint8_t* flipped) {
  static const FlipFn flip = chooseFlip();
  switch (kind) {
    case CaseKind::Lower: return flip(bytes, n, 'A', flipped);
    case CaseKind::Upper: return flip(bytes, n, 'a', flipped);
#if defined(__x86_64__)
    case CaseKind::Proper: return properCase64(bytes, n, wordStart, flipped);
#else
    case CaseKind::Proper: return properCase(bytes, n, wordStart, flipped);
#endif
  }
  return 0;
}

}  // namespace tavo::editor

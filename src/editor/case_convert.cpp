// The case kernels: lower and upper case flip bit 5 of every letter of the
// other case, many bytes at a time in vector registers (with 32-byte
// vectors where the processor has them, chosen once at run time); proper
// case walks the bytes with its word-start flag.
#include <cstring>

#include "editor/engines.h"

namespace tavo::editor {
namespace {

constexpr uint8_t CASE_BIT = 0x20;

// Flips the case bit of every byte from `first` to `first` + 25 and returns
// the count of bytes flipped, in vectors of type V.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint8_t Bytes32 __attribute__((vector_size(32)));

template <class V>
__attribute__((always_inline)) inline int64_t flipRange(uint8_t* p, int64_t n, uint8_t first) {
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
    }
    for (int k = 0; k < W; ++k) count += hits[k];
  }
  for (; i < n; ++i) {
    if (static_cast<uint8_t>(p[i] - first) < 26) {
      p[i] ^= CASE_BIT;
      ++count;
    }
  }
  return count;
}

int64_t flip16(uint8_t* p, int64_t n, uint8_t first) { return flipRange<Bytes16>(p, n, first); }

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) int64_t flip32(uint8_t* p, int64_t n, uint8_t first) {
  return flipRange<Bytes32>(p, n, first);
}
#endif

using FlipFn = int64_t (*)(uint8_t*, int64_t, uint8_t);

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
int64_t properCase(uint8_t* p, int64_t n, bool& wordStart) {
  int64_t count = 0;
  bool word = wordStart;
  for (int64_t i = 0; i < n; ++i) {
    uint8_t b = p[i];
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

}  // namespace

int64_t convertCase(CaseKind kind, uint8_t* bytes, int64_t n, bool& wordStart) {
  static const FlipFn flip = chooseFlip();
  switch (kind) {
    case CaseKind::Lower: return flip(bytes, n, 'A');
    case CaseKind::Upper: return flip(bytes, n, 'a');
    case CaseKind::Proper: return properCase(bytes, n, wordStart);
  }
  return 0;
}

}  // namespace tavo::editor

// The payloads of a global modify and a replace all: a case change's
// changed bytes as two bit masks per chunk, made at memory speed, and the
// positions of a replace, delta-coded.
#include <algorithm>
#include <cstring>

#include "storage/write_log.h"
#include "undo/record_format.h"
#include "undo/undo.h"

#if defined(__x86_64__)
#include <immintrin.h>
// SSE2 belongs to every x86-64 processor, so code under this macro needs no run-time test, while
// the AVX2 functions below are called only after one. Other machines take the plain loops, which
// must give the same results.
#define TAVO_UNDO_SSE2 1
#endif

namespace tavo::undo {

using namespace format;
using base::getVarint;
using base::putVarint;

namespace {

// Head of a case segment: offset in bytes 0 to 7, length in 8 to 11, flags in 12 to 15. Flag 1 is
// the word start, flag 2 says that coded positions follow instead of a bit mask.
constexpr int64_t CASE_HEAD = 16;
// Head of a replace segment: count in bytes 0 to 3, width in 4, the old-bytes flag in 5, two zero
// bytes, then the first position in 8 to 15.
constexpr int64_t REPLACE_HEAD = 16;

// The mask of 8 bytes from i: the bytes that changed.
uint8_t maskEight(const uint8_t* before, const uint8_t* after, int64_t i, int64_t n) {
  // Bit j stands for byte i + j. The loop stops at n, so the bits past the end stay clear, which
  // countMarked and sparseCaseSegment rely on.
  uint8_t m = 0;
  for (int64_t j = 0; j < 8 && i + j < n; ++j) {
    if (before[i + j] != after[i + j]) m |= static_cast<uint8_t>(1U << j);
  }
  return m;
}

}  // namespace

// Builds the dense form, one bit for each byte, set where before and after differ. With n = 20
// there are 3 mask bytes: the vector loop fills two, and maskEight puts bytes 16 to 19 into bits 0
// to 3 of the third.
std::vector<uint8_t> encodeCaseSegment(int64_t offset, const uint8_t* before, const uint8_t* after,
                                       int64_t n, bool wordStart) {
  const int64_t maskBytes = (n + 7) / 8;
  std::vector<uint8_t> out(static_cast<size_t>(CASE_HEAD + maskBytes), 0);
  set64(out.data(), static_cast<uint64_t>(offset));
  set32(out.data() + 8, static_cast<uint32_t>(n));
  set32(out.data() + 12, wordStart ? 1 : 0);
  uint8_t* mask = out.data() + CASE_HEAD;
  int64_t i = 0;
#ifdef TAVO_UNDO_SSE2
  // Sixteen bytes at a time: which changed.
  for (; i + 16 <= n; i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(before + i));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(after + i));
    // The compare gives a 1 bit for each equal byte, so the bits are inverted; the AND drops the
    // upper 16 bits that the inversion set.
    const auto changed = static_cast<uint32_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)) & 0xFFFF);
    mask[i / 8] = static_cast<uint8_t>(changed);
    mask[i / 8 + 1] = static_cast<uint8_t>(changed >> 8);
  }
#endif
  // Here i is a multiple of 8, so each step fills one whole mask byte.
  for (; i < n; i += 8) mask[i / 8] = maskEight(before, after, i, n);
  return out;
}

#ifdef TAVO_UNDO_SSE2
namespace {

// 32 bytes at a time where the machine has AVX2 (chosen at run time).
__attribute__((target("avx2"))) int64_t rangeMaskWide(const uint8_t* bytes, int64_t n,
                                                      uint8_t lo, uint8_t hi, uint8_t* mask) {
  // The bias moves lo to 80h, the lowest signed byte, so one signed compare tests both ends. For
  // lo = 61h and hi = 7Ah the bias is 1Fh and top is -103: 7Ah becomes -103 and is inside, 7Bh
  // becomes -102 and 60h becomes 127, both outside. lo must not be above hi, or top wraps.
  const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80 - lo));
  const __m256i top = _mm256_set1_epi8(static_cast<char>(0x80 + (hi - lo) - 256));
  int64_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i b = _mm256_add_epi8(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i)), bias);
    // The compare finds the bytes outside the range; the complement leaves those inside. Stored
    // little-endian, bit 0 belongs to byte i.
    const auto in = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(b, top)));
    std::memcpy(mask + i / 8, &in, 4);
  }
  // A multiple of 32, so the caller goes on at a whole mask byte.
  return i;
}

}  // namespace
#endif

// Marks each byte from lo to hi, both included, from one copy of the text alone. The flags word
// stays 0: a dense mask without the word start.
std::vector<uint8_t> encodeCaseSegmentRange(int64_t offset, const uint8_t* bytes, int64_t n,
                                            uint8_t lo, uint8_t hi) {
  const int64_t maskBytes = (n + 7) / 8;
  std::vector<uint8_t> out(static_cast<size_t>(CASE_HEAD + maskBytes), 0);
  set64(out.data(), static_cast<uint64_t>(offset));
  set32(out.data() + 8, static_cast<uint32_t>(n));
  uint8_t* mask = out.data() + CASE_HEAD;
  int64_t i = 0;
#ifdef TAVO_UNDO_SSE2
  static const bool wide = __builtin_cpu_supports("avx2");
  // Each loop takes up where the one before stopped. With n = 100 the wide one does 96 bytes, the
  // 16-byte loop finds no full step, and the last loop sets bits 0 to 3 of mask[12].
  if (wide) i = rangeMaskWide(bytes, n, lo, hi, mask);
  // b - lo, unsigned, at most hi - lo: with the bias of 80h a signed
  // compare does it.
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80 - lo));
  const __m128i top = _mm_set1_epi8(static_cast<char>(0x80 + (hi - lo) - 256));
  for (; i + 16 <= n; i += 16) {
    const __m128i b = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), bias);
    const auto in = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(b, top)) ^ 0xFFFF);
    mask[i / 8] = static_cast<uint8_t>(in);
    mask[i / 8 + 1] = static_cast<uint8_t>(in >> 8);
  }
#endif
  for (; i < n; ++i) {
    if (bytes[i] >= lo && bytes[i] <= hi) mask[i / 8] |= static_cast<uint8_t>(1U << (i % 8));
  }
  return out;
}

// Counts the bits after the head, so it is right only for a dense segment whose bits past the end
// are clear; in the position form it would count bits of varints. A segment no longer than its
// head gives 0.
int64_t countMarked(std::span<const uint8_t> raw) {
  int64_t n = 0;
  size_t i = CASE_HEAD;
  for (; i + 8 <= raw.size(); i += 8) {
    uint64_t w = 0;
    std::memcpy(&w, raw.data() + i, 8);
    n += __builtin_popcountll(w);
  }
  for (; i < raw.size(); ++i) n += __builtin_popcount(raw[i]);
  return n;
}

// True when fewer than one byte in 16 is marked, with n rounded up to whole mask bytes. For n =
// 1000, 62 marks (992) keep positions and 63 (1008) keep the mask. sparseCaseSegment makes the
// same test in its own words, so the two must change together.
bool caseMaskKeepsPositions(int64_t n, int64_t marked) { return marked * 16 < (n + 7) / 8 * 8; }

// Makes a segment from a finished mask, in whichever form caseMaskKeepsPositions picks. marked
// must be the number of bits set below n: it chooses the form and also sizes the room for the
// positions.
std::vector<uint8_t> encodeCaseMask(int64_t offset, const uint8_t* mask, int64_t n, bool wordStart,
                                    int64_t marked) {
  const int64_t maskBytes = (n + 7) / 8;
  std::vector<uint8_t> out(static_cast<size_t>(CASE_HEAD), 0);
  set64(out.data(), static_cast<uint64_t>(offset));
  set32(out.data() + 8, static_cast<uint32_t>(n));
  set32(out.data() + 12, wordStart ? 1 : 0);
  // The last byte's bits past the chunk's end stay clear.
  const auto tail = static_cast<uint8_t>(n % 8 == 0 ? 0xFF : (1U << (n % 8)) - 1);
  if (!caseMaskKeepsPositions(n, marked)) {
    out.insert(out.end(), mask, mask + maskBytes);
    // With n = 20 the tail is 0Fh. With n = 0 there is no mask byte and this is the head's last
    // byte, which the tail of FFh leaves as it is.
    out.back() &= tail;
    return out;
  }
  set32(out.data() + 12, (wordStart ? 1 : 0) | 2);
  // A gap inside a chunk (n < 2^32) takes at most five bytes; the bytes
  // go straight into room made once, as this runs beside the change.
  out.resize(static_cast<size_t>(CASE_HEAD + 5 * marked + 5));
  uint8_t* p = out.data() + CASE_HEAD;
  // While p is not past this point, a gap of five bytes still fits, so the loop needs only one
  // test for each mark.
  const uint8_t* const limit = out.data() + out.size() - 5;
  // Starting at -1 makes the first gap the position plus 1. No gap is then 0, a value that
  // decodeCaseSegment refuses.
  int64_t last = -1;
  for (int64_t i = 0; i < maskBytes; i += 8) {
    uint64_t w = 0;
    std::memcpy(&w, mask + i, static_cast<size_t>(std::min<int64_t>(8, maskBytes - i)));
    // Only the last word can hold bits past the chunk. With n = 70 the second word keeps its low 6
    // bits. A full word is a case of its own because a shift by 64 is undefined.
    if (i + 8 >= maskBytes) w &= n - i * 8 >= 64 ? ~uint64_t{0} : (uint64_t{1} << (n - i * 8)) - 1;
    while (w != 0 && p <= limit) {
      const int64_t at = i * 8 + __builtin_ctzll(w);
      w &= w - 1;
      auto v = static_cast<uint64_t>(at - last);
      // Seven bits a byte, lowest first, with the high bit set on all but the last: a gap of 300
      // becomes ACh 02h. It has to stay the form that getVarint reads back in decodeCaseSegment.
      for (; v >= 0x80; v >>= 7) *p++ = static_cast<uint8_t>(v | 0x80);
      *p++ = static_cast<uint8_t>(v);
      last = at;
    }
  }
  out.resize(static_cast<size_t>(p - out.data()));
  return out;
}

// Recodes a dense segment as positions when few bytes are marked, and otherwise hands it back
// unchanged. The segment must not be in the position form already, as its varints would be taken
// for mask bits.
std::vector<uint8_t> sparseCaseSegment(std::vector<uint8_t> segment) {
  const auto maskBytes = static_cast<int64_t>(segment.size()) - CASE_HEAD;
  // A varint a byte marked, about: worth it below one in 16 bytes.
  if (countMarked(segment) * 16 >= maskBytes * 8) return segment;
  std::vector<uint8_t> out(segment.begin(), segment.begin() + CASE_HEAD);
  // The word-start flag is carried over and only the form flag is added.
  set32(out.data() + 12, get32(segment.data() + 12) | 2);
  const uint8_t* mask = segment.data() + CASE_HEAD;
  int64_t last = -1;
  for (int64_t i = 0; i < maskBytes; i += 8) {
    // Zeroed first, so that a last word of fewer than 8 mask bytes has no stray bits.
    uint64_t w = 0;
    std::memcpy(&w, mask + i, static_cast<size_t>(std::min<int64_t>(8, maskBytes - i)));
    while (w != 0) {
      const int64_t at = i * 8 + __builtin_ctzll(w);
      w &= w - 1;
      putVarint(out, static_cast<uint64_t>(at - last));
      last = at;
    }
  }
  return out;
}

// Reads and checks the head alone, without looking at the mask or positions. The last test keeps
// offset + length from overflowing for callers that add them. Once the head is long enough, offset
// and length are written even when the answer is false.
bool caseSegmentPlace(std::span<const uint8_t> raw, int64_t& offset, int64_t& length) {
  if (static_cast<int64_t>(raw.size()) < CASE_HEAD) return false;
  offset = gets(raw.data());
  length = get32(raw.data() + 8);
  const uint32_t flags = get32(raw.data() + 12);
  return offset >= 0 && length >= 1 && flags <= 3 && offset <= INT64_MAX - length;
}

// Reads both forms and gives a mask in either case. A dense mask is not copied: out.mask points
// into raw, which must outlive its use; for positions it points into out.expanded. When the result
// is false, out may be partly filled.
bool decodeCaseSegment(std::span<const uint8_t> raw, CaseSegment& out) {
  int64_t offset = 0;
  int64_t n = 0;
  if (!caseSegmentPlace(raw, offset, n)) return false;
  const uint32_t flags = get32(raw.data() + 12);
  const int64_t maskBytes = (n + 7) / 8;
  out.offset = offset;
  out.length = n;
  out.wordStart = (flags & 1) != 0;
  if ((flags & 2) == 0) {
    // The size must match exactly, so that later walks over the mask stay inside raw.
    if (static_cast<int64_t>(raw.size()) != CASE_HEAD + maskBytes) return false;
    out.mask = raw.data() + CASE_HEAD;
    return true;
  }
  // Positions: each after the one before, inside the chunk.
  out.expanded.assign(static_cast<size_t>(maskBytes), 0);
  const uint8_t* p = raw.data() + CASE_HEAD;
  const uint8_t* end = raw.data() + raw.size();
  int64_t at = -1;
  while (p != end) {
    uint64_t d = 0;
    // A gap of 0 would mark the same byte twice. Refusing gaps above n before the addition keeps
    // the sum from overflowing. Gaps 1 and 3 mark bytes 0 and 3.
    if (!getVarint(p, end, d) || d == 0 || d > static_cast<uint64_t>(n)) return false;
    at += static_cast<int64_t>(d);
    if (at >= n) return false;
    out.expanded[static_cast<size_t>(at / 8)] |= static_cast<uint8_t>(1U << (at % 8));
  }
  out.mask = out.expanded.data();
  return true;
}

namespace {

// Walks the marked bytes: `group(i, m16)` for each 16 bytes from i whose
// mask bits m16 are not all clear, `single(i)` for each marked byte of a
// tail shorter than 16.
template <class Group, class Single>
void eachMarked(const uint8_t* mask, int64_t n, Group group, Single single) {
  // Full groups of 16 come first, then the tail byte by byte. With n = 20 that is one group and
  // bytes 16 to 19. Neither loop looks at mask bits from n on, so strays there do no harm.
  int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const uint32_t m = mask[i / 8] | static_cast<uint32_t>(mask[i / 8 + 1]) << 8;
    if (m != 0) group(i, m);
  }
  for (; i < n; ++i) {
    if ((mask[i / 8] >> (i % 8) & 1) != 0) single(i);
  }
}

#ifdef TAVO_UNDO_SSE2
// The 16 mask bits as 16 bytes of FFh or 00h.
__m128i expand(uint32_t m) {
  // The three unpacks double the bytes each time, until the low mask byte fills bytes 0 to 7 and
  // the high one bytes 8 to 15.
  __m128i x = _mm_cvtsi32_si128(static_cast<int>(m));
  x = _mm_unpacklo_epi8(x, x);
  x = _mm_unpacklo_epi16(x, x);
  x = _mm_unpacklo_epi32(x, x);
  const __m128i sel = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  // Each byte keeps just its own bit, and comparing with that bit turns it into FFh or 00h: m = 5
  // gives FFh in bytes 0 and 2.
  return _mm_cmpeq_epi8(_mm_and_si128(x, sel), sel);
}
#endif

}  // namespace

// Puts target's bytes, with bit 20h turned over if flip is set, where the mask has marks, and
// tells whether anything changed. Bit 20h is what separates ASCII capitals from small letters. In
// the vector path unmarked bytes of a touched group are written back with their own values, so
// nothing else may write them meanwhile.
bool blendMarked(const uint8_t* mask, const uint8_t* target, uint8_t* bytes, int64_t n, bool flip) {
  const uint8_t x = flip ? 0x20 : 0;
  bool changed = false;
  eachMarked(
      mask, n,
      [&](int64_t i, uint32_t m) {
#ifdef TAVO_UNDO_SSE2
        const __m128i sel = expand(m);
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i want = _mm_xor_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(target + i)), _mm_set1_epi8(static_cast<char>(x)));
        const __m128i out = _mm_or_si128(_mm_and_si128(sel, want), _mm_andnot_si128(sel, now));
        changed = changed || _mm_movemask_epi8(_mm_cmpeq_epi8(out, now)) != 0xFFFF;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i), out);
#else
        for (int j = 0; j < 16; ++j) {
          if ((m >> j & 1) == 0) continue;
          const auto v = static_cast<uint8_t>(target[i + j] ^ x);
          changed = changed || bytes[i + j] != v;
          bytes[i + j] = v;
        }
#endif
      },
      [&](int64_t i) {
        const auto v = static_cast<uint8_t>(target[i] ^ x);
        changed = changed || bytes[i] != v;
        bytes[i] = v;
      });
  return changed;
}

#ifdef TAVO_UNDO_SSE2
namespace {

// The 32 mask bits as 32 bytes of FFh or 00h.
__attribute__((target("avx2"))) inline __m256i expandWide(uint32_t m) {
  // The shuffle works within each 128-bit half, so the mask is first repeated in every 32-bit
  // lane; that lets the upper half reach mask bytes 2 and 3.
  const __m256i x = _mm256_shuffle_epi8(
      _mm256_set1_epi32(static_cast<int>(m)),
      _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3,
                       3, 3, 3, 3, 3, 3));
  const __m256i sel = _mm256_set1_epi64x(static_cast<int64_t>(0x8040201008040201ULL));
  return _mm256_cmpeq_epi8(_mm256_and_si256(x, sel), sel);
}

// The bulk of setMarkedCase and marksIn, 32 bytes a step without a branch
// where the machine has AVX2: the undo of a case change runs them over
// every byte of the file. They return how far they got.
__attribute__((target("avx2"))) int64_t setMarkedCaseWide(const uint8_t* mask, uint8_t* bytes,
                                                          int64_t n, bool capital, bool& changed) {
  // Gathers every bit that changes, so that the loop needs no branch and one test after it is
  // enough.
  __m256i diff = _mm256_setzero_si256();
  const __m256i bit = _mm256_set1_epi8(0x20);
  int64_t i = 0;
  for (; i + 32 <= n; i += 32) {
    uint32_t m = 0;
    std::memcpy(&m, mask + i / 8, 4);
    // Holds 20h in marked bytes and 0 elsewhere: clearing it turns 61h into 41h, setting it does
    // the reverse, and unmarked bytes stay as they are.
    const __m256i sel = _mm256_and_si256(expandWide(m), bit);
    const __m256i now = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
    const __m256i out = capital ? _mm256_andnot_si256(sel, now) : _mm256_or_si256(now, sel);
    diff = _mm256_or_si256(diff, _mm256_xor_si256(out, now));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + i), out);
  }
  changed = changed || _mm256_testz_si256(diff, diff) == 0;
  return i;
}

// Works with the same bias and top as rangeMaskWide. hold is only ever cleared here, never set, so
// the caller has to start it as true.
__attribute__((target("avx2"))) int64_t marksInWide(const uint8_t* mask, const uint8_t* bytes,
                                                    int64_t n, uint8_t lo, uint8_t hi, bool& hold) {
  const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80 - lo));
  const __m256i top = _mm256_set1_epi8(static_cast<char>(0x80 + (hi - lo) - 256));
  uint32_t bad = 0;
  int64_t i = 0;
  for (; i + 32 <= n; i += 32) {
    uint32_t m = 0;
    std::memcpy(&m, mask + i / 8, 4);
    const __m256i b = _mm256_add_epi8(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i)), bias);
    bad |= static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(b, top))) & m;
  }
  if (bad != 0) hold = false;
  return i;
}

const bool WIDE = __builtin_cpu_supports("avx2");

}  // namespace
#endif

// Gives the marked bytes one case by clearing or setting bit 20h, and returns false when they all
// had it already. It does not test for letters: a marked 35h would become 15h with capital set.
// The mask must therefore mark only bytes for which that bit is the case.
bool setMarkedCase(const uint8_t* mask, uint8_t* bytes, int64_t n, bool capital) {
  bool changed = false;
#ifdef TAVO_UNDO_SSE2
  if (WIDE) {
    const int64_t done = setMarkedCaseWide(mask, bytes, n, capital, changed);
    // done is a multiple of 32, so the mask moves by whole bytes and bit 0 still belongs to
    // bytes[0]. With n = 100 it moves by 12 and 4 bytes are left for the walk below.
    mask += done / 8;
    bytes += done;
    n -= done;
  }
#endif
  auto one = [&](int64_t i) {
    const auto v = static_cast<uint8_t>(capital ? bytes[i] & ~0x20 : bytes[i] | 0x20);
    changed = changed || v != bytes[i];
    bytes[i] = v;
  };
  eachMarked(
      mask, n,
      [&](int64_t i, uint32_t m) {
#ifdef TAVO_UNDO_SSE2
        const __m128i sel = _mm_and_si128(expand(m), _mm_set1_epi8(0x20));
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i out = capital ? _mm_andnot_si128(sel, now) : _mm_or_si128(now, sel);
        changed = changed || _mm_movemask_epi8(_mm_cmpeq_epi8(out, now)) != 0xFFFF;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i), out);
#else
        for (int j = 0; j < 16; ++j) {
          if ((m >> j & 1) != 0) one(i + j);
        }
#endif
      },
      one);
  return changed;
}

// Tells whether every marked byte lies from lo to hi, both included; a mask without marks gives
// true. It changes nothing, so it can run ahead of setMarkedCase.
bool marksIn(const uint8_t* mask, const uint8_t* bytes, int64_t n, uint8_t lo, uint8_t hi) {
  bool hold = true;
#ifdef TAVO_UNDO_SSE2
  if (WIDE) {
    const int64_t done = marksInWide(mask, bytes, n, lo, hi, hold);
    mask += done / 8;
    bytes += done;
    n -= done;
  }
#endif
  eachMarked(
      mask, n,
      [&](int64_t i, uint32_t m) {
#ifdef TAVO_UNDO_SSE2
        const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80 - lo));
        const __m128i top = _mm_set1_epi8(static_cast<char>(0x80 + (hi - lo) - 256));
        const __m128i b =
            _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), bias);
        const auto out = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(b, top)));
        // Bytes outside the range count only where they are marked.
        if ((out & m) != 0) hold = false;
#else
        for (int j = 0; j < 16; ++j) {
          if ((m >> j & 1) != 0 && (bytes[i + j] < lo || bytes[i + j] > hi)) hold = false;
        }
#endif
      },
      [&](int64_t i) {
        if (bytes[i] < lo || bytes[i] > hi) hold = false;
      });
  return hold;
}

// The test that goes with blendMarked: true when each marked byte already equals target's, with
// bit 20h turned over if flip is set. After a blendMarked with the same arguments it holds.
bool marksHold(const uint8_t* mask, const uint8_t* target, const uint8_t* bytes, int64_t n,
               bool flip) {
  const uint8_t x = flip ? 0x20 : 0;
  bool hold = true;
  eachMarked(
      mask, n,
      [&](int64_t i, uint32_t m) {
#ifdef TAVO_UNDO_SSE2
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i want = _mm_xor_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(target + i)), _mm_set1_epi8(static_cast<char>(x)));
        const auto same = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(now, want)));
        if ((same & m) != m) hold = false;
#else
        for (int j = 0; j < 16; ++j) {
          if ((m >> j & 1) != 0 && bytes[i + j] != (target[i + j] ^ x)) hold = false;
        }
#endif
      },
      [&](int64_t i) {
        if (bytes[i] != (target[i] ^ x)) hold = false;
      });
  return hold;
}

// Writes the head, the gaps between positions and then, if given, the old bytes, width of them for
// each position, back to back. The positions must rise strictly, as decodeReplaceSegment refuses a
// gap of 0; it also refuses the count of 0 that an empty list gives.
std::vector<uint8_t> encodeReplaceSegment(std::span<const int64_t> positions,
                                          const uint8_t* oldBytes, int width) {
  std::vector<uint8_t> out(static_cast<size_t>(REPLACE_HEAD), 0);
  set32(out.data(), static_cast<uint32_t>(positions.size()));
  out[4] = static_cast<uint8_t>(width);
  out[5] = oldBytes != nullptr ? 1 : 0;
  set64(out.data() + 8, positions.empty() ? 0 : static_cast<uint64_t>(positions[0]));
  // Two bytes a gap is only an estimate to save reallocations; longer gaps make the vector grow.
  out.reserve(out.size() + positions.size() * (oldBytes != nullptr ? width + 2 : 2));
  // The gaps as the write log codes them.
  storage::codeGaps(out, positions);
  if (oldBytes != nullptr)
    out.insert(out.end(), oldBytes, oldBytes + positions.size() * static_cast<size_t>(width));
  return out;
}

// Builds the same layout from positions that are coded already: count and first position come from
// their head, and the gaps are copied without decoding. oldBytes must hold count times width
// bytes. An input shorter than its head gives an empty vector.
std::vector<uint8_t> encodeCodedReplaceSegment(std::span<const uint8_t> coded,
                                               const uint8_t* oldBytes, int width) {
  if (static_cast<int64_t>(coded.size()) < storage::POSITIONS_HEAD) return {};
  const uint64_t count = get64(coded.data() + 16);
  std::vector<uint8_t> out(static_cast<size_t>(REPLACE_HEAD), 0);
  set32(out.data(), static_cast<uint32_t>(count));
  out[4] = static_cast<uint8_t>(width);
  out[5] = oldBytes != nullptr ? 1 : 0;
  set64(out.data() + 8, get64(coded.data() + 8));
  out.reserve(out.size() + coded.size() + (oldBytes != nullptr ? count * width : 0));
  out.insert(out.end(), coded.begin() + storage::POSITIONS_HEAD, coded.end());
  if (oldBytes != nullptr)
    out.insert(out.end(), oldBytes, oldBytes + count * static_cast<size_t>(width));
  return out;
}

// The number of positions sure to fit one segment. A 64-bit varint of 7 bits a byte needs at most
// 10 bytes, so old bytes of width 6 make it 16 for each position.
int64_t replaceSegmentPositions(int width, bool withOld) {
  // A gap takes at most 10 bytes.
  return (SEGMENT_LIMIT - REPLACE_HEAD) / (10 + (withOld ? width : 0));
}

bool decodeReplaceSegment(std::span<const uint8_t> raw, ReplaceSegment& out) {
  if (static_cast<int64_t>(raw.size()) < REPLACE_HEAD) return false;
  const uint32_t count = get32(raw.data());
  const int width = raw[4];
  const bool hasOld = raw[5] != 0;
  const int64_t first = gets(raw.data() + 8);
  // Each position after the first takes at least one byte, so a count above the segment's size
  // cannot be right. Testing it here also bounds the reserve below by the size of the input.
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
    // The gap is compared while still unsigned, so the cast to a signed value is exact. The second
    // test then keeps the new position plus width within INT64_MAX without computing a sum that
    // could overflow.
    if (!getVarint(p, end, d) || d == 0 || d > static_cast<uint64_t>(INT64_MAX - width) ||
        out.positions.back() > INT64_MAX - width - static_cast<int64_t>(d))
      return false;
    out.positions.push_back(out.positions.back() + static_cast<int64_t>(d));
  }
  const size_t oldSize = hasOld ? static_cast<size_t>(count) * static_cast<size_t>(width) : 0;
  // What follows the gaps must be exactly the old bytes, or nothing when the flag is 0; left-over
  // or missing bytes make the segment invalid.
  if (static_cast<size_t>(end - p) != oldSize) return false;
  out.oldBytes.assign(p, end);
  return true;
}

}  // namespace tavo::undo

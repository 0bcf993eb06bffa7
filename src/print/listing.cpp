#include "print/listing.h"

#include <array>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tavo::print {

namespace {

constexpr uint8_t SUBSTITUTE = 0xA8;  // ¿
constexpr uint8_t END_OF_FILE_MARK = 0x1A;
constexpr int OFFSET_COLUMNS = 7;
constexpr int GROUP_LINES = 10;
constexpr size_t MAX_DIGITS = 20;

// "XX " for every byte value.
constexpr std::array<std::array<char, 3>, 256> makeHexTable() {
  constexpr char DIGITS[] = "0123456789ABCDEF";
  std::array<std::array<char, 3>, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = {DIGITS[b >> 4], DIGITS[b & 15], ' '};
  return t;
}
constexpr auto HEX = makeHexTable();

// The same as 4-byte words ("XX " and a blank), so that a byte's pair is
// one store; the next store overwrites the fourth byte.
constexpr std::array<uint32_t, 256> makeHexWords() {
  std::array<uint32_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    auto c = [&](int i) { return static_cast<uint32_t>(static_cast<uint8_t>(HEX[b][i])); };
    t[b] = c(0) | c(1) << 8 | c(2) << 16 | uint32_t{' '} << 24;
  }
  return t;
}
constexpr auto HEX_WORDS = makeHexWords();

// The offset of the line being written as decimal digits, kept right-
// aligned at the end of a buffer and counted up by 16 for each line, so
// that no line divides.
class DecimalCounter {
 public:
  explicit DecimalCounter(uint64_t value) {
    std::memset(digits_, ' ', MAX_DIGITS);
    do {
      digits_[MAX_DIGITS - 1 - length_] = static_cast<char>('0' + value % 10);
      value /= 10;
      ++length_;
    } while (value != 0);
  }
  // Writes the value right-aligned in 7 columns (wider ones in full); the
  // blanks before the digits are kept in the buffer.
  char* put(char* p) const {
    if (length_ <= OFFSET_COLUMNS) {
      std::memcpy(p, digits_ + MAX_DIGITS - OFFSET_COLUMNS, OFFSET_COLUMNS);
      return p + OFFSET_COLUMNS;
    }
    std::memcpy(p, digits_ + MAX_DIGITS - length_, length_);
    return p + length_;
  }
  void addLine() {
    // 16: six in the units, one (and any carry) in the tens and on.
    size_t at = MAX_DIGITS - 1;
    bool carry = add(at, 6);
    for (int n = 1 + carry; n != 0 && at > 0; n = carry ? 1 : 0) carry = add(--at, n);
    size_t used = MAX_DIGITS - at;
    if (used > length_) length_ = used;
  }

 private:
  // Adds n to the digit (a blank counts as 0); true on a carry.
  bool add(size_t at, int n) {
    int d = (digits_[at] == ' ' ? 0 : digits_[at] - '0') + n;
    bool carry = d >= 10;
    digits_[at] = static_cast<char>('0' + (carry ? d - 10 : d));
    return carry;
  }
  char digits_[MAX_DIGITS];
  size_t length_ = 0;
};

// The character part's byte for each value when it is one byte wide.
constexpr std::array<uint8_t, 256> makeCharTable(bool controlChars) {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    bool control = b < 0x20 && (!controlChars || b == END_OF_FILE_MARK);
    t[b] = control ? SUBSTITUTE : static_cast<uint8_t>(b);
  }
  return t;
}
constexpr auto CHARS_PLAIN = makeCharTable(false);
constexpr auto CHARS_CONTROL = makeCharTable(true);

char* putText(char* p, std::string_view text) {
  for (char c : text) *p++ = c;
  return p;
}

}  // namespace

std::string listingHeader(const ListingHeader& h) {
  auto u = [](int v) { return static_cast<unsigned>(v); };
  char line2[160];
  char line3[160];
  std::snprintf(line2, sizeof line2,
                "          File Date\xCD\x10%02u-%02u-%02u   Time\xCD\x10%02u:%02u    "
                "Size\xCD\x10%lld\r\n",
                u(h.fileTime.tm_mon + 1), u(h.fileTime.tm_mday), u(h.fileTime.tm_year % 100),
                u(h.fileTime.tm_hour), u(h.fileTime.tm_min), static_cast<long long>(h.fileSize));
  std::snprintf(line3, sizeof line3,
                "         Print Date\xCD\x10%02u-%02u-%02u   Time\xCD\x10%02u:%02u   "
                "Start\xCD\x10%-7lld   End\xCD\x10%lld\r\n",
                u(h.printTime.tm_mon + 1), u(h.printTime.tm_mday), u(h.printTime.tm_year % 100),
                u(h.printTime.tm_hour), u(h.printTime.tm_min), static_cast<long long>(h.first),
                static_cast<long long>(h.last));
  return "          File Name\xCD\x10" + h.fileName + "\r\n" + line2 + line3;
}

namespace {

bool wideStyle(const ListingStyle& style) {
  return style.controlChars && (!style.controlStart.empty() || !style.controlEnd.empty());
}

// Eight bytes as "XX " each; writes one byte beyond them.
char* putHex8(char* p, const uint8_t* b) {
  for (int i = 0; i < 8; ++i) {
    std::memcpy(p, &HEX_WORDS[b[i]], 4);
    p += 3;
  }
  return p;
}

// The character part of a full line without control texts: each byte
// itself, or 0A8h for the ones shown as "¿". Written as a fixed loop of
// 16 over a small array so that the compiler can do it in vector registers.
char* putChars16(char* p, const uint8_t* b, bool controlChars) {
  uint8_t part[LISTING_LINE_BYTES];
  if (controlChars) {
    for (int i = 0; i < LISTING_LINE_BYTES; ++i) {
      part[i] = b[i] == END_OF_FILE_MARK ? SUBSTITUTE : b[i];
    }
  } else {
    for (int i = 0; i < LISTING_LINE_BYTES; ++i) part[i] = b[i] < 0x20 ? SUBSTITUTE : b[i];
  }
  std::memcpy(p, part, LISTING_LINE_BYTES);
  return p + LISTING_LINE_BYTES;
}

// A full line's hexadecimal part (48 columns and the extra blank) and its
// character part without control texts, written by the portable code.
char* putFullLine(char* p, const uint8_t* b, bool controlChars) {
  p = putHex8(p, b);
  *p++ = ' ';
  p = putHex8(p, b + 8);
  *p++ = ' ';
  *p++ = '|';
  return putChars16(p, b, controlChars);
}

#if defined(__x86_64__)
// The same with SSSE3, which the program checks for when it starts: the
// nibbles become digits through one table lookup each, and one shuffle
// puts the blanks between the pairs.
__attribute__((target("ssse3"))) char* putFullLineSsse3(char* p, const uint8_t* b,
                                                        bool controlChars) {
  const __m128i digits =
      _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  const __m128i nibble = _mm_set1_epi8(0x0F);
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  __m128i hi = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
  __m128i lo = _mm_shuffle_epi8(digits, _mm_and_si128(v, nibble));
  // The pairs of bytes 0-7 and of bytes 8-15.
  __m128i pairs[2] = {_mm_unpacklo_epi8(hi, lo), _mm_unpackhi_epi8(hi, lo)};
  // -1 (0x80 and above) gives a zero that the blanks fill.
  const __m128i spread0 = _mm_setr_epi8(0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10);
  const __m128i spread1 =
      _mm_setr_epi8(11, -1, 12, 13, -1, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i blanks0 = _mm_setr_epi8(0, 0, ' ', 0, 0, ' ', 0, 0, ' ', 0, 0, ' ', 0, 0, ' ', 0);
  const __m128i blanks1 = _mm_setr_epi8(0, ' ', 0, 0, ' ', 0, 0, ' ', ' ', '|', 0, 0, 0, 0, 0, 0);
  for (int half = 0; half < 2; ++half) {
    __m128i first = _mm_or_si128(_mm_shuffle_epi8(pairs[half], spread0), blanks0);
    __m128i rest = _mm_or_si128(_mm_shuffle_epi8(pairs[half], spread1), blanks1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), first);
    // 8 more columns, then the extra blank (first half) or " |" (second).
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), rest);
    p += half == 0 ? 25 : 26;
  }
  // p stands after " |": the characters.
  __m128i sub;
  if (controlChars) {
    sub = _mm_cmpeq_epi8(v, _mm_set1_epi8(END_OF_FILE_MARK));
  } else {
    sub = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
  }
  __m128i out = _mm_or_si128(_mm_and_si128(sub, _mm_set1_epi8(static_cast<char>(SUBSTITUTE))),
                             _mm_andnot_si128(sub, v));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), out);
  return p + LISTING_LINE_BYTES;
}

const bool HAS_SSSE3 = __builtin_cpu_supports("ssse3");
#endif

}  // namespace

size_t dumpLinesLimit(size_t count, const ListingStyle& style) {
  size_t perByte = 1 + (wideStyle(style) ? style.controlStart.size() + style.controlEnd.size() : 0);
  // Gap, line start, offset, hexadecimal part, separators, character part.
  size_t maxLine = 4 + MAX_DIGITS + 2 + 49 + 2 + LISTING_LINE_BYTES * perByte + 1;
  return (count + LISTING_LINE_BYTES - 1) / LISTING_LINE_BYTES * maxLine;
}

size_t formatDumpLines(int64_t offset, const uint8_t* bytes, size_t count,
                       const ListingStyle& style, char* out) {
  bool wide = wideStyle(style);
  const auto& chars = style.controlChars ? CHARS_CONTROL : CHARS_PLAIN;
  char* p = out;
  uint64_t line = static_cast<uint64_t>(offset) / LISTING_LINE_BYTES;
  int group = static_cast<int>(line % GROUP_LINES);
  DecimalCounter lineOffset(line * LISTING_LINE_BYTES);
  for (size_t at = 0; at < count; at += LISTING_LINE_BYTES, ++line, lineOffset.addLine()) {
    size_t n = count - at < LISTING_LINE_BYTES ? count - at : LISTING_LINE_BYTES;
    const uint8_t* b = bytes + at;
    if (group == 0 && line != 0) {
      *p++ = '\r';
      *p++ = '\n';
    }
    if (++group == GROUP_LINES) group = 0;
    *p++ = '\r';
    *p++ = '\n';
    p = lineOffset.put(p);
    *p++ = ' ';
    *p++ = ' ';
    if (n == LISTING_LINE_BYTES && !wide) {
#if defined(__x86_64__)
      p = HAS_SSSE3 ? putFullLineSsse3(p, b, style.controlChars)
                    : putFullLine(p, b, style.controlChars);
#else
      p = putFullLine(p, b, style.controlChars);
#endif
      *p++ = '|';
      continue;
    }
    if (n == LISTING_LINE_BYTES) {
      p = putHex8(p, b);
      *p++ = ' ';
      p = putHex8(p, b + 8);
    } else {
      for (size_t i = 0; i < n; ++i) {
        if (i == 8) *p++ = ' ';
        std::memcpy(p, HEX[b[i]].data(), 3);
        p += 3;
      }
      // Three blanks for each missing byte, and the extra one when the
      // line had no ninth byte.
      size_t filler = (LISTING_LINE_BYTES - n) * 3 + (n <= 8 ? 1 : 0);
      std::memset(p, ' ', filler);
      p += filler;
    }
    *p++ = ' ';
    *p++ = '|';
    if (!wide && n == LISTING_LINE_BYTES) {
      p = putChars16(p, b, style.controlChars);
    } else if (!wide) {
      for (size_t i = 0; i < n; ++i) p[i] = static_cast<char>(chars[b[i]]);
      p += n;
    } else {
      for (size_t i = 0; i < n; ++i) {
        uint8_t c = b[i];
        if (c < 0x20 && c != END_OF_FILE_MARK) {
          p = putText(p, style.controlStart);
          *p++ = static_cast<char>(c);
          p = putText(p, style.controlEnd);
        } else {
          *p++ = static_cast<char>(chars[c]);
        }
      }
    }
    std::memset(p, ' ', LISTING_LINE_BYTES - n);
    p += LISTING_LINE_BYTES - n;
    *p++ = '|';
  }
  return static_cast<size_t>(p - out);
}

void appendDumpLines(int64_t offset, const uint8_t* bytes, size_t count, const ListingStyle& style,
                     std::string& out) {
  size_t start = out.size();
  out.resize(start + dumpLinesLimit(count, style));
  size_t n = formatDumpLines(offset, bytes, count, style, out.data() + start);
  out.resize(start + n);
}

Utf8Glyphs makeUtf8Glyphs(char32_t (*glyph)(uint8_t)) {
  Utf8Glyphs g;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    char32_t cp = glyph(byte);
    // ASCII stays itself, and so do the line ends and the form feed.
    if ((b >= 0x20 && b < 0x7F) || b == '\r' || b == '\n' || b == FORM_FEED) cp = byte;
    auto& out = g.drawn.bytes[byte];
    uint8_t n = 0;
    auto put = [&](uint32_t v) { out[n++] = static_cast<char>(v); };
    if (cp < 0x80) {
      put(cp);
    } else if (cp < 0x800) {
      put(0xC0 | cp >> 6);
      put(0x80 | (cp & 0x3F));
    } else {
      // The code page's glyphs all lie in the Basic Multilingual Plane.
      if (cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
      put(0xE0 | cp >> 12);
      put(0x80 | (cp >> 6 & 0x3F));
      put(0x80 | (cp & 0x3F));
    }
    g.drawn.length[byte] = n;
    g.text.bytes[byte] = out;
    g.text.length[byte] = n;
    if (b < 0x20) {
      g.text.bytes[byte] = {static_cast<char>(b), 0, 0, 0};
      g.text.length[byte] = 1;
    }
  }
  return g;
}

size_t listingToUtf8(const char* text, size_t count, const Utf8Glyphs& glyphs, bool keepControls,
                     char* out) {
  constexpr uint64_t ONES = 0x0101010101010101;
  constexpr uint64_t HIGH = 0x8080808080808080;
  const Utf8Glyphs::Table& t = keepControls ? glyphs.text : glyphs.drawn;
  const auto* in = reinterpret_cast<const uint8_t*>(text);
  char* p = out;
  size_t i = 0;
  // Each byte's glyph is one store of four bytes, the next store writing
  // over what it does not use.
  auto one = [&](uint8_t b) {
    std::memcpy(p, t.bytes[b].data(), 4);
    p += t.length[b];
  };
  while (i + 8 <= count) {
    uint64_t w;
    std::memcpy(&w, in + i, 8);
    // A byte of 7Fh or above (7Fh + 1 sets the high bit without a carry
    // into the next byte), or, without keepControls, one below 20h.
    uint64_t special = ((w + ONES) | w) & HIGH;
    if (!keepControls) special |= (w - 0x2020202020202020) & ~w & HIGH;
    if (special == 0) {
      std::memcpy(p, &w, 8);
      p += 8;
    } else {
      for (size_t k = 0; k < 8; ++k) one(in[i + k]);
    }
    i += 8;
  }
  for (; i < count; ++i) one(in[i]);
  return static_cast<size_t>(p - out);
}

}  // namespace tavo::print

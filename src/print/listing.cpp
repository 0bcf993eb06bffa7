#include "print/listing.h"

#include <array>
#include <cstdio>
#include <cstring>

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

// Writes the offset right-aligned in 7 columns (wider ones in full).
char* putOffset(char* p, uint64_t value) {
  char digits[MAX_DIGITS];
  size_t n = 0;
  do {
    digits[MAX_DIGITS - 1 - n] = static_cast<char>('0' + value % 10);
    value /= 10;
    ++n;
  } while (value != 0);
  for (size_t i = n; i < OFFSET_COLUMNS; ++i) *p++ = ' ';
  std::memcpy(p, digits + MAX_DIGITS - n, n);
  return p + n;
}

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

// Eight bytes as "XX " each.
char* putHex8(char* p, const uint8_t* b) {
  for (int i = 0; i < 8; ++i) {
    std::memcpy(p, HEX[b[i]].data(), 3);
    p += 3;
  }
  return p;
}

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
  for (size_t at = 0; at < count; at += LISTING_LINE_BYTES, ++line) {
    size_t n = count - at < LISTING_LINE_BYTES ? count - at : LISTING_LINE_BYTES;
    const uint8_t* b = bytes + at;
    if (group == 0 && line != 0) {
      *p++ = '\r';
      *p++ = '\n';
    }
    if (++group == GROUP_LINES) group = 0;
    *p++ = '\r';
    *p++ = '\n';
    p = putOffset(p, line * LISTING_LINE_BYTES);
    *p++ = ' ';
    *p++ = ' ';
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
    if (!wide) {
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

}  // namespace tavo::print

// The listing format: a three-line header and dump lines of 16 bytes, each
// with its decimal offset, hexadecimal pairs and characters. Pure functions
// (values and bytes in, text out), with no screen and no file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace tavo::print {

inline constexpr int LISTING_LINE_BYTES = 16;
inline constexpr char FORM_FEED = '\x0C';

// How the character part shows bytes below 20h.
struct ListingStyle {
  bool controlChars = false;  // false: "¿"; true: start text, the byte, end text
  std::string_view controlStart;
  std::string_view controlEnd;
};

struct ListingHeader {
  std::string fileName;  // the full path, as code-page-437 text
  std::tm fileTime{};
  int64_t fileSize = 0;
  std::tm printTime{};
  int64_t first = 0;
  int64_t last = 0;
};

// The three header lines, each ended by CR LF.
std::string listingHeader(const ListingHeader& header);

// Appends the dump lines of `count` bytes read from the file at `offset`,
// a multiple of 16: full lines of 16 bytes, the last one possibly short.
// Each line begins with its own CR LF, and an empty line comes before every
// line whose number (offset / 16) is a non-zero multiple of 10.
void appendDumpLines(int64_t offset, const uint8_t* bytes, size_t count, const ListingStyle& style,
                     std::string& out);

// The most bytes the dump lines of `count` bytes can take.
size_t dumpLinesLimit(size_t count, const ListingStyle& style);
// The same lines written into `out`, which holds at least
// dumpLinesLimit(count, style) bytes; returns the bytes written.
size_t formatDumpLines(int64_t offset, const uint8_t* bytes, size_t count,
                       const ListingStyle& style, char* out);

// A listing read as text in a UTF-8 locale carries the glyphs the screen
// shows: the UTF-8 bytes of each code-page-437 byte, built once from the
// glyph of each byte (the caller passes the code page's own mapping).
struct Utf8Glyphs {
  struct Table {
    std::array<std::array<char, 4>, 256> bytes{};
    std::array<uint8_t, 256> length{};
  };
  Table drawn;  // control characters as their glyphs
  Table text;   // control characters as they are
};
Utf8Glyphs makeUtf8Glyphs(char32_t (*glyph)(uint8_t));

// The most bytes that listingToUtf8 makes of `count` bytes.
inline constexpr size_t utf8Limit(size_t count) { return count * 3 + 1; }

// Writes the text as UTF-8 into `out`, which holds at least
// utf8Limit(count) bytes; returns the bytes written. CR, LF and form feed
// stay as they are, and with `keepControls` every byte below 20h does
// (the raw control characters of the dump lines); other bytes become their
// glyph. ASCII passes eight bytes at a time.
size_t listingToUtf8(const char* text, size_t count, const Utf8Glyphs& glyphs, bool keepControls,
                     char* out);

}  // namespace tavo::print

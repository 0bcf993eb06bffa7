// The listing format: a three-line header and dump lines of 16 bytes, each
// with its decimal offset, hexadecimal pairs and characters. Pure functions
// (values and bytes in, text out), with no screen and no file.
#pragma once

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

}  // namespace tavo::print

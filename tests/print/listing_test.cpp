// The listing formatter as a pure function: bytes and settings in, text out.
#include "print/listing.h"

#include <gtest/gtest.h>

#include <string>

#include "terminal/cp437.h"

namespace tavo::print {
namespace {

// Bytes, offsets and styles go into the print formatter and the text that comes out is compared
// with strings spelled out by hand or rebuilt another way. This helper wraps appendDumpLines,
// which adds to the string it is given, so a dump can be built in pieces as long as each call gets
// its own offset. Further tests put text through listingToUtf8, which needs a glyph table made
// beforehand and a buffer of utf8Limit bytes, and check the header block from listingHeader.
std::string lines(int64_t offset, const std::string& bytes, ListingStyle style = {}) {
  std::string out;
  appendDumpLines(offset, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), style, out);
  return out;
}

TEST(ListingLines, OneLineOfEachShape) {
  struct Case {
    const char* what;
    int64_t offset;
    std::string bytes;
    std::string text;
  };
  // The number shown is the offset rounded down to a multiple of 16, so 1234567890123 appears as
  // 1234567890112 while its byte still stands in the first column. A short line is filled with
  // blanks up to the closing bar.
  const Case cases[] = {
      {"a full line is 77 wide", 0, "0123456789abcdef",
       "\r\n      0  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  |0123456789abcdef|"},
      {"one byte: the extra blank of the missing ninth byte", 16, "Z",
       "\r\n     16  5A                                                |Z               |"},
      {"eight bytes: still no ninth byte", 32, "ABCDEFGH",
       "\r\n     32  41 42 43 44 45 46 47 48                           |ABCDEFGH        |"},
      {"nine bytes: the extra blank stands before the ninth", 48, "ABCDEFGHI",
       "\r\n     48  41 42 43 44 45 46 47 48  49                       |ABCDEFGHI       |"},
      {"an offset of seven digits fills its columns", 9999984, "x",
       "\r\n9999984  78                                                |x               |"},
      {"wider offsets are shown in full", 1234567890123, "x",
       "\r\n1234567890112  78                                                |x               |"},
      {"high bytes go out as they are", 0, "\xB0\xFF\x7F",
       "\r\n      0  B0 FF 7F                                          |\xB0\xFF\x7F             "
       "|"},
  };
  for (const Case& c : cases) {
    std::string got = lines(c.offset, c.bytes);
    EXPECT_EQ(got, c.text) << c.what;
  }
  // The 77 columns are 7 for the offset, 2 blanks, 16 times 3 for the bytes, 1 extra blank before
  // the ninth, 1 before the bar, and 18 for the characters with their bars. The other 2 are the CR
  // LF that starts the line.
  EXPECT_EQ(lines(0, "0123456789abcdef").size(), 2u + 77u);
}

TEST(ListingLines, EmptyLineBeforeEveryTenthLineButNotTheFirst) {
  std::string bytes(16 * 31, 'a');
  std::string out = lines(0, bytes);
  for (int64_t line = 0; line < 31; ++line) {
    char start[16];
    std::snprintf(start, sizeof start, "%7lld  ", static_cast<long long>(line * 16));
    // The match begins at the line's own CR LF, so an empty line shows as another CR LF just
    // before it. In 31 lines that happens at offsets 160, 320 and 480.
    size_t at = out.find(std::string("\r\n") + start);
    ASSERT_NE(at, std::string::npos) << line;
    bool gap = line % 10 == 0 && line != 0;
    // The first line is found at 0, and without the check on at the subtraction would wrap round
    // and substr would throw.
    EXPECT_EQ(at >= 2 && out.substr(at - 2, 2) == "\r\n", gap) << line * 16;
  }
  EXPECT_EQ(out.substr(0, 4), "\r\n  ") << "no empty line before offset 0";
  // A chunk that begins on a tenth line has the gap too.
  EXPECT_EQ(lines(160, "a").substr(0, 4), "\r\n\r\n");
  EXPECT_EQ(lines(176, "a").substr(0, 3), "\r\n ");
}

// Every byte value on full lines, both control settings, against a
// line built with snprintf.
TEST(ListingLines, EveryByteValueOnFullLines) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  for (bool control : {false, true}) {
    // With both texts empty each byte takes one character under either setting, so the same loop
    // can build both expected listings.
    std::string out = lines(0, bytes, ListingStyle{control, "", ""});
    std::string want;
    for (int line = 0; line < 16; ++line) {
      if (line == 10) want += "\r\n";
      char text[16];
      std::snprintf(text, sizeof text, "\r\n%7d  ", line * 16);
      want += text;
      for (int i = 0; i < 16; ++i) {
        std::snprintf(text, sizeof text, i == 8 ? " %02X " : "%02X ", line * 16 + i);
        want += text;
      }
      want += " |";
      for (int i = 0; i < 16; ++i) {
        int b = line * 16 + i;
        // With control characters on, 1Ah is the only byte replaced; with them off, all of 00h to
        // 1Fh are.
        bool sub = control ? b == 0x1A : b < 0x20;
        want += sub ? '\xA8' : static_cast<char>(b);
      }
      want += "|";
    }
    EXPECT_EQ(out, want) << "control characters " << control;
  }
}

TEST(ListingLines, ControlCharacters) {
  struct Case {
    const char* what;
    ListingStyle style;
    std::string chars;  // the character part between the bars
  };
  // The length is given because the first byte is NUL, which would otherwise end the string at
  // once.
  const std::string bytes("\x00\x1A\x41\x0D\x20", 5);
  const Case cases[] = {
      {"No: every byte below 20h is shown as 0A8h",
       {false, "S", "E"},
       "\xA8\xA8"
       "A\xA8 "},
      {"Yes: start text, the byte, end text; 1Ah stays 0A8h",
       {true, "S", "E"},
       std::string("S\x00"
                   "E\xA8"
                   "AS\x0D"
                   "E ",
                   9)},
      {"Yes without texts: the bytes themselves",
       {true, "", ""},
       std::string("\x00\xA8"
                   "A\x0D ",
                   5)},
      {"Yes with only an end text",
       {true, "", "]"},
       std::string("\x00]\xA8"
                   "A\x0D] ",
                   7)},
  };
  for (const Case& c : cases) {
    std::string out = lines(0, bytes, c.style);
    // Offset and hex columns hold no bar, so the first one found opens the character part.
    size_t bar = out.find('|');
    ASSERT_NE(bar, std::string::npos);
    // Padding counts bytes of the file, not characters written: 5 bytes leave 11 blanks even where
    // the start and end texts make the part 9 characters long.
    EXPECT_EQ(out.substr(bar + 1), c.chars + std::string(11, ' ') + "|") << c.what;
  }
}

TEST(ListingLines, ManyLinesAtOnceEqualLineByLine) {
  std::string bytes;
  // 407 bytes give 25 full lines and one of 7. Steps of 7 run through all 256 values before
  // repeating, so control characters turn up in many columns.
  for (int i = 0; i < 16 * 25 + 7; ++i) bytes += static_cast<char>(i * 7);
  ListingStyle style{true, "<", ">"};
  std::string whole = lines(0, bytes, style);
  std::string pieces;
  for (size_t at = 0; at < bytes.size(); at += 16) {
    appendDumpLines(static_cast<int64_t>(at), reinterpret_cast<const uint8_t*>(bytes.data()) + at,
                    std::min<size_t>(16, bytes.size() - at), style, pieces);
  }
  EXPECT_EQ(whole, pieces);
  // Empty input adds nothing, not even a line end.
  EXPECT_EQ(lines(0, ""), "");
  // Offsets counted up line by line gain digits where they should.
  for (int64_t start : {int64_t{0}, int64_t{9999936}, int64_t{99999999984}, int64_t{1} << 40}) {
    // From 9999936 the fifth line is 10000000 and outgrows the seven columns; from 99999999984 the
    // second line gains a digit. Twelve lines in a row also include at least one gap.
    std::string many(16 * 12, 'x');
    std::string counted = lines(start, many);
    std::string each;
    for (int64_t at = 0; at < 16 * 12; at += 16) each += lines(start + at, many.substr(0, 16));
    EXPECT_EQ(counted, each) << start;
  }
}

// The text of a listing as UTF-8: ASCII and the line ends as they are,
// other bytes as their glyphs, control characters kept in the dump lines
// and drawn in the header; runs of every length around the eight-byte
// steps.
TEST(ListingUtf8, GlyphsForTheCodePageAndControlsAsAsked) {
  const Utf8Glyphs glyphs = makeUtf8Glyphs(terminal::cp437ToUnicode);
  struct Case {
    const char* what;
    std::string text;
    bool keepControls;
    std::string utf8;
  };
  // CR, LF and form feed stay as they are even when controls are drawn, and 7Fh is drawn even when
  // controls are kept. It has no high bit, so a check for high bytes alone would miss it. In the
  // 17-byte case 82h ends the first word, A8h starts the second and FFh is left over as the tail.
  const Case cases[] = {
      {"empty", "", true, ""},
      {"ASCII", "ABCDEFGHIJKLMNOPQ", true, "ABCDEFGHIJKLMNOPQ"},
      {"line ends and a form feed", "ab\r\ncd\x0C", false, "ab\r\ncd\x0C"},
      {"the header's arrow",
       "Size\xCD\x10"
       "20\r\n",
       false, "Size\u2550\u25BA20\r\n"},
      {"raw controls in dump lines",
       std::string("|S\x00"
                   "E\x01\x1B|",
                   7),
       true,
       std::string("|S\x00"
                   "E\x01\x1B|",
                   7)},
      {"controls drawn elsewhere", "\x01\x1B\x7F", false, "\u263A\u2190\u2302"},
      {"high bytes at every place of a word",
       "1234567\x82"
       "\xA8"
       "abcdefg\xFF",
       true, "1234567\u00E9\u00BFabcdefg\u00A0"},
      {"a DEL inside a word of ASCII",
       "abc\x7F"
       "defgh",
       true, "abc\u2302defgh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out(utf8Limit(c.text.size()), '\0');
    // The buffer starts at its upper limit and is then cut to the length the call returns.
    out.resize(listingToUtf8(c.text.data(), c.text.size(), glyphs, c.keepControls, out.data()));
    EXPECT_EQ(out, c.utf8);
  }
}

// Every byte of the code page becomes the glyph the screen draws.
TEST(ListingUtf8, EveryByteIsItsScreenGlyph) {
  const Utf8Glyphs glyphs = makeUtf8Glyphs(terminal::cp437ToUnicode);
  // Bytes below 20h are left out because controls are kept in this call, so they would not come
  // out as glyphs.
  for (int b = 0x20; b < 0x100; ++b) {
    const char in = static_cast<char>(b);
    std::string out(utf8Limit(1), '\0');
    out.resize(listingToUtf8(&in, 1, glyphs, true, out.data()));
    std::string want;
    terminal::appendUtf8(want, terminal::cp437ToUnicode(static_cast<uint8_t>(b)));
    EXPECT_EQ(out, want) << b;
  }
}

TEST(ListingHeader, ThreeLinesWithDatesSizesAndRange) {
  // The tm fields count months from 0 and years from 1900, so month 11 prints as 12 and year 93 as
  // 93.
  ListingHeader h;
  h.fileName = "/data/REPORT.TXT";
  h.fileTime.tm_year = 100;  // 2000 prints as 00
  h.fileTime.tm_mon = 11;
  h.fileTime.tm_mday = 31;
  h.fileTime.tm_hour = 23;
  h.fileTime.tm_min = 59;
  h.fileSize = 12345678901;
  h.printTime.tm_year = 93;
  h.printTime.tm_mon = 0;
  h.printTime.tm_mday = 2;
  h.printTime.tm_hour = 3;
  h.printTime.tm_min = 4;
  h.first = 32;
  h.last = 40;
  EXPECT_EQ(listingHeader(h),
            "          File Name\xCD\x10/data/REPORT.TXT\r\n"
            "          File Date\xCD\x10"
            "12-31-00   Time\xCD\x10"
            "23:59    Size\xCD\x10"
            "12345678901\r\n"
            "         Print Date\xCD\x10"
            "01-02-93   Time\xCD\x10"
            "03:04   Start\xCD\x10"
            "32        End\xCD\x10"
            "40\r\n");
  // Start is filled to seven columns and three blanks follow, so 32 has eight blanks after it and
  // these nine digits still have three.
  h.first = 123456789;
  EXPECT_NE(listingHeader(h).find("Start\xCD\x10"
                                  "123456789   End"),
            std::string::npos)
      << "a wide start pushes End along";
}

}  // namespace
}  // namespace tavo::print

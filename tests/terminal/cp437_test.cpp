/*
 * Checks the tables between code page 437 bytes and Unicode in both directions, the ASCII
 * characters used in place of glyphs, and the UTF-8 encoder. Loops over the byte values test the
 * rules that hold for the whole page, and short lists pin single glyphs that a loop could not tell
 * from a consistent mistake.
 */
#include "terminal/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace tavo::terminal {
namespace {

TEST(Cp437, EveryByteRoundTripsThroughItsGlyph) {
  // 00h is left out because it shares the blank with 20h, and a space can go back to one byte
  // only. FFh does round-trip, since its glyph is U+00A0 and not the plain space.
  for (int b = 1; b < 256; ++b) {
    auto byte = static_cast<uint8_t>(b);
    EXPECT_EQ(unicodeToCp437(cp437ToUnicode(byte)), std::optional<uint8_t>(byte)) << b;
  }
  // 00h is drawn blank, and a typed space is the space character.
  EXPECT_EQ(cp437ToUnicode(0x00), U' ');
  EXPECT_EQ(unicodeToCp437(U' '), std::optional<uint8_t>(0x20));
}

TEST(Cp437, GlyphsAreDistinctAndPrintable) {
  std::set<char32_t> seen;
  for (int b = 1; b < 256; ++b) {
    char32_t cp = cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_TRUE(seen.insert(cp).second) << "byte " << b << " repeats a glyph";
    // The second range is DEL and the C1 controls, which a terminal could act on instead of
    // drawing. It stops before A0h, the glyph of FFh.
    EXPECT_FALSE(cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) << "byte " << b << " draws a control code";
  }
}

TEST(Cp437, KnownGlyphs) {
  const std::pair<uint8_t, char32_t> cases[] = {
      {0x01, U'☺'}, {0x02, U'☻'}, {0x0F, U'☼'}, {0x1F, U'▼'}, {0x41, U'A'},
      {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x82, U'é'}, {0x9C, U'£'}, {0x9E, U'₧'},
      {0xAF, U'»'}, {0xB0, U'░'}, {0xB3, U'│'}, {0xBA, U'║'}, {0xC9, U'╔'},
      {0xCD, U'═'}, {0xDA, U'┌'}, {0xDB, U'█'}, {0xDF, U'▀'}, {0xE1, U'ß'},
      {0xE6, U'µ'}, {0xF9, U'∙'}, {0xFA, U'·'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  for (const auto& [byte, glyph] : cases) EXPECT_EQ(cp437ToUnicode(byte), glyph) << int(byte);
}

TEST(Cp437, TypedCharactersWithoutAByte) {
  // Control characters have no byte here, although the bytes below 20h have glyphs of their own.
  // The last value lies just past the end of Unicode and must be refused as well.
  const char32_t none[] = {U'\0', U'\x1b', U'\x80', U'€', U'À', U'ø', U'\uFFFD', U'😀', 0x110000};
  for (char32_t cp : none) EXPECT_FALSE(unicodeToCp437(cp).has_value()) << uint32_t(cp);
}

TEST(Cp437, LookAlikesMapToTheirGlyph) {
  // Several characters may lead to one byte, but the byte leads back to one glyph: E1h draws ß,
  // yet a typed β reaches it too.
  const std::pair<char32_t, uint8_t> cases[] = {
      {U'β', 0xE1}, {U'μ', 0xE6}, {U'Ω', 0xEA}, {U'\u2126', 0xEA}, {U'∑', 0xE4}, {U'∈', 0xEE},
  };
  for (const auto& [cp, byte] : cases)
    EXPECT_EQ(unicodeToCp437(cp), std::optional(byte)) << uint32_t(cp);
}

TEST(Cp437, AsciiStandIns) {
  for (int b = 0; b < 256; ++b) {
    auto byte = static_cast<uint8_t>(b);
    char a = cp437ToAscii(byte);
    char32_t cp = cp437ToUnicode(byte);
    EXPECT_TRUE(a >= 0x20 && a < 0x7F) << b;
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(a, static_cast<char>(b));
    } else if (cp >= 0x2500 && cp <= 0x257F) {
      // Every frame piece is drawn as a frame piece.
      EXPECT_TRUE(a == '+' || a == '-' || a == '|') << b;
    } else if (b == 0x00 || b == 0xFF) {
      EXPECT_EQ(a, ' ');
    } else {
      EXPECT_EQ(a, '.') << b;
    }
  }
  const std::pair<uint8_t, char> frames[] = {
      {0xB3, '|'}, {0xBA, '|'}, {0xC4, '-'}, {0xCD, '-'}, {0xC9, '+'},
      {0xBB, '+'}, {0xC5, '+'}, {0xD9, '+'}, {0xB4, '+'}, {0xCF, '+'},
  };
  for (const auto& [byte, ch] : frames) EXPECT_EQ(cp437ToAscii(byte), ch) << int(byte);
}

TEST(Cp437, Utf8Encoding) {
  const std::pair<char32_t, const char*> cases[] = {
      {U'A', "A"},
      {U'é', "\xc3\xa9"},
      {U'\u00A0', "\xc2\xa0"},
      {U'╔', "\xe2\x95\x94"},
      {U'😀', "\xf0\x9f\x98\x80"},
      {0xD800, "\xef\xbf\xbd"},    // a surrogate is not encodable
      {0x110000, "\xef\xbf\xbd"},  // nor is anything past U+10FFFF
  };
  for (const auto& [cp, bytes] : cases) {
    // The string starts with "x" to show that appendUtf8 adds to what is there. The two values
    // that cannot be encoded come out as EF BF BD, which is U+FFFD.
    std::string out = "x";
    appendUtf8(out, cp);
    EXPECT_EQ(out, std::string("x") + bytes) << uint32_t(cp);
  }
}

}  // namespace
}  // namespace tavo::terminal

/*
 * Checks the path from a PC text attribute to what a terminal is told to draw. The number of
 * colours picks a mode, the PC colour numbers are put in ANSI order or matched to the xterm
 * palette, and styleFor combines these with the attribute's bits. The smaller tests pin the
 * conversions one by one; the table at the end pins their combined result for each mode.
 */
#include "terminal/colours.h"

#include <gtest/gtest.h>

namespace tavo::terminal {
namespace {

// The PC numbers have blue in bit 0 and red in bit 2, ANSI the other way round, so the mapping
// swaps these two bits and keeps green and the bright bit: 3 (cyan) becomes 6, and 9 (bright blue)
// becomes 12.
TEST(Colours, PcOrderOntoAnsiOrder) {
  // black blue green cyan red magenta brown grey, then the bright ones.
  const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(pcToAnsi(pc), ansi[pc]) << pc;
}

TEST(Colours, ModeFromColourCount) {
  struct Case {
    int colours;
    bool noColour;
    ColourMode mode;
  };
  // The rows sit on both sides of a limit where it matters: 15 colours still give Ansi8 and 16
  // give Ansi16. Counts between two modes fall to the lower one, as 88 does, and noColour wins
  // over any count tried here.
  const Case cases[] = {
      {-1, false, ColourMode::Mono},
      {0, false, ColourMode::Mono},
      {2, false, ColourMode::Mono},
      {8, false, ColourMode::Ansi8},
      {15, false, ColourMode::Ansi8},
      {16, false, ColourMode::Ansi16},
      {88, false, ColourMode::Ansi16},
      {256, false, ColourMode::Xterm256},
      {1 << 24, false, ColourMode::Xterm256},
      {256, true, ColourMode::Mono},
      {8, true, ColourMode::Mono},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(colourModeFor(c.colours, c.noColour), c.mode) << c.colours << " " << c.noColour;
  }
}

// Entries 16 to 231 are a 6x6x6 cube, 16 + 36r + 6g + b, with levels 00, 5F, 87, AF, D7 and FF.
// Entry 130 is 16 + 36*3 + 6*1, hence AF5F00. From 232 on come greys in steps of 10 from 8: entry
// 248 is 8 + 160 = 168, or A8h.
TEST(Colours, Xterm256PaletteEntries) {
  const std::pair<int, uint32_t> cases[] = {
      {16, 0x000000},  {21, 0x0000FF},  {130, 0xAF5F00}, {196, 0xFF0000},
      {231, 0xFFFFFF}, {232, 0x080808}, {248, 0xA8A8A8}, {255, 0xEEEEEE},
  };
  for (const auto& [index, rgb] : cases) EXPECT_EQ(xterm256Rgb(index), rgb) << index;
}

TEST(Colours, VgaColoursFindFixedPaletteEntries) {
  // Brown is 0AA5500h: entry 130 (0AF5F00h), not the theme's yellow (3).
  const int nearest[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
  // No expected entry is below 16, because terminal themes change those: black is found at 16 in
  // the cube, not at 0, and white at 231.
  for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(nearestXterm256(vgaRgb(pc)), nearest[pc]) << pc;
  EXPECT_EQ(vgaRgb(6), 0xAA5500u);
  // Exact palette colours find themselves.
  for (int i : {17, 100, 130, 200, 240}) EXPECT_EQ(nearestXterm256(xterm256Rgb(i)), i);
}

// One attribute byte and the style expected for it; the label names the row in failures.
struct StyleCase {
  const char* what;
  uint8_t attr;
  bool blinkMode;
  ColourMode mode;
  TermStyle style;
};

// GoogleTest finds this by argument lookup and prints the label instead of the struct's raw bytes.
void PrintTo(const StyleCase& c, std::ostream* os) { *os << c.what; }

// The fields not set here keep TermStyle's defaults, so a colour row also requires that styleFor
// leaves underline, reverse, dim and invisible alone.
TermStyle colours(int fg, int bg, bool bold = false, bool blink = false) {
  TermStyle s;
  s.fg = fg;
  s.bg = bg;
  s.bold = bold;
  s.blink = blink;
  return s;
}

// Colours stay at TermStyle's defaults, so a mono row also fails if styleFor sets one. Note the
// order of the arguments: dim comes last, after invisible.
TermStyle mono(bool bold, bool underline, bool reverse, bool blink, bool invisible = false,
               bool dim = false) {
  TermStyle s;
  s.bold = bold;
  s.dim = dim;
  s.underline = underline;
  s.reverse = reverse;
  s.blink = blink;
  s.invisible = invisible;
  return s;
}

// Bits 0 to 3 are the text colour and bits 4 to 6 the background; bit 7 blinks in blink mode and
// otherwise brightens the background. So 1Eh is text 14 on background 1, in ANSI order 11 on 4.
// C7h without blink mode has background 12, ANSI 9; with it, background 4, ANSI 1, and blinking.
// With eight colours the bright bit of the text turns into bold: 5Ch has text 12, ANSI 9, drawn as
// 1 in bold.
const StyleCase STYLE_CASES[] = {
    {"grey on black", 0x07, true, ColourMode::Ansi16, colours(7, 0)},
    {"yellow on blue", 0x1E, true, ColourMode::Ansi16, colours(11, 4)},
    {"brown on cyan", 0x36, true, ColourMode::Ansi16, colours(3, 6)},
    {"bit 7 blinks in blink mode", 0x8F, true, ColourMode::Ansi16, colours(15, 0, false, true)},
    {"bit 7 brightens the background", 0x8F, false, ColourMode::Ansi16, colours(15, 8)},
    {"bright red background", 0xC7, false, ColourMode::Ansi16, colours(7, 9)},
    {"red background blinking", 0xC7, true, ColourMode::Ansi16, colours(7, 1, false, true)},
    {"eight colours: bright text is bold", 0x0F, true, ColourMode::Ansi8, colours(7, 0, true)},
    {"eight colours: light red on magenta", 0x5C, true, ColourMode::Ansi8, colours(1, 5, true)},
    {"eight colours: no bright background", 0xC7, false, ColourMode::Ansi8, colours(7, 1)},
    {"eight colours: bit 7 never blinks", 0x8F, true, ColourMode::Ansi8, colours(7, 0, true)},
    {"eight colours: red background, no blink", 0xC7, true, ColourMode::Ansi8, colours(7, 1)},
    {"256 colours: brown on grey", 0x76, true, ColourMode::Xterm256, colours(130, 248)},
    {"256 colours: white on blue", 0x1F, true, ColourMode::Xterm256, colours(231, 19)},
    {"256 colours: bright background", 0xE0, false, ColourMode::Xterm256, colours(16, 227)},
    {"mono normal", 0x07, true, ColourMode::Mono, mono(false, false, false, false)},
    {"mono intense", 0x0F, true, ColourMode::Mono, mono(true, false, false, false)},
    {"mono reverse", 0x70, true, ColourMode::Mono, mono(false, false, true, false)},
    {"mono underline", 0x01, true, ColourMode::Mono, mono(false, true, false, false)},
    {"mono intense underline", 0x09, true, ColourMode::Mono, mono(true, true, false, false)},
    {"mono bit 7 never blinks", 0x87, true, ColourMode::Mono, mono(false, false, false, false)},
    {"mono dark grey (a shadow) is dim", 0x08, true, ColourMode::Mono,
     mono(false, false, false, false, false, true)},
    {"mono dark grey on grey stays bold reverse", 0x78, false, ColourMode::Mono,
     mono(true, false, true, false)},
    {"mono invisible", 0x00, true, ColourMode::Mono, mono(false, false, false, false, true)},
    {"mono colour text stays plain", 0x1F, true, ColourMode::Mono, mono(true, false, false, false)},
    {"mono light background is reverse", 0x30, true, ColourMode::Mono,
     mono(false, false, true, false)},
    {"mono dark grey background is not", 0x87, false, ColourMode::Mono,
     mono(false, false, false, false)},
};

class StyleFor : public ::testing::TestWithParam<StyleCase> {};

TEST_P(StyleFor, MapsAttribute) {
  const StyleCase& c = GetParam();
  // The fields are compared one at a time, so that a failure shows which part of the style is
  // wrong.
  TermStyle got = styleFor(c.attr, c.blinkMode, c.mode);
  EXPECT_EQ(got.fg, c.style.fg) << c.what;
  EXPECT_EQ(got.bg, c.style.bg) << c.what;
  EXPECT_EQ(got.bold, c.style.bold) << c.what;
  EXPECT_EQ(got.dim, c.style.dim) << c.what;
  EXPECT_EQ(got.underline, c.style.underline) << c.what;
  EXPECT_EQ(got.reverse, c.style.reverse) << c.what;
  EXPECT_EQ(got.blink, c.style.blink) << c.what;
  EXPECT_EQ(got.invisible, c.style.invisible) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Attributes, StyleFor, ::testing::ValuesIn(STYLE_CASES));

}  // namespace
}  // namespace tavo::terminal

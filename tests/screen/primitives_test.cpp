/*
 * Checks the lowest screen layer: writing characters and attributes, converting colours, shaping
 * the cursor, filling the desktop and leaving the screen ready for exit. Each test builds a
 * ScreenRig, calls the primitives and reads the cells back through it. The display type is shared
 * state that steers several results, so tests that depend on it set it first.
 */
#include <gtest/gtest.h>

#include "screen/screen.h"
#include "support/rigs.h"

namespace tavo::screen {
namespace {

using test::ScreenRig;

TEST(Primitives, PutTextRunsOnIntoTheNextRow) {
  ScreenRig t;
  putText(80, 1, "ab");
  EXPECT_EQ(t.ch(80, 1), 'a');
  EXPECT_EQ(t.ch(1, 2), 'b');
}

// putAttr converts 0x4E to 0x70 on a monochrome display, while putAttrRaw stores it as given.
TEST(Primitives, PutAttrFollowsTheMonochromeRuleOnlyOnMono) {
  ScreenRig t;
  setDisplayType(DISPLAY_MONO);
  putAttr(1, 1, 0x4E);
  putAttrRaw(2, 1, 0x4E);
  EXPECT_EQ(t.attr(1, 1), 0x70);
  EXPECT_EQ(t.attr(2, 1), 0x4E);
  setDisplayType(DISPLAY_EGA);
  putAttr(1, 1, 0x4E);
  EXPECT_EQ(t.attr(1, 1), 0x4E);
}

TEST(Primitives, MonoAndShadowRules) {
  ScreenRig t;
  struct Case {
    uint8_t in, mono, shadow;
  };
  // In these cases a coloured background becomes the shadow's foreground, as 0x4E gives 0x04. On
  // black, 0x0F dims to 0x07 and 0x07 to 0x08.
  const Case cases[] = {
      {0x1F, 0x0F, 0x01}, {0x4E, 0x70, 0x04}, {0x74, 0x78, 0x07}, {0x87, 0x07, 0x08},
      {0x70, 0x70, 0x07}, {0x7F, 0x7F, 0x07}, {0x9F, 0x0F, 0x09}, {0x0F, 0x0F, 0x07},
      {0x07, 0x07, 0x08}, {0x00, 0x00, 0x08},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(monoAttr(c.in), c.mono) << std::hex << int(c.in);
    // Converting an already converted attribute must not change it further.
    EXPECT_EQ(monoAttr(monoAttr(c.in)), c.mono) << "applying twice " << std::hex << int(c.in);
    EXPECT_EQ(shadowAttr(c.in), c.shadow) << std::hex << int(c.in);
  }
}

TEST(Primitives, ShadowTwiceDarkensToBlack) {
  ScreenRig t;
  putAttrRaw(5, 5, 0x07);
  shadowCell(5, 5);
  EXPECT_EQ(t.attr(5, 5), 0x08);
  shadowCell(5, 5);
  EXPECT_EQ(t.attr(5, 5), 0x00);
}

TEST(Primitives, CursorShapes) {
  ScreenRig t;
  struct Case {
    int display, kind;
    uint16_t value;
  };
  const Case cases[] = {
      {DISPLAY_EGA, CURSOR_HIDDEN, 0x2000},     {DISPLAY_EGA, CURSOR_UNDERLINE, 0x0607},
      {DISPLAY_EGA, CURSOR_BLOCK, 0x0007},      {DISPLAY_MONO, CURSOR_HIDDEN, 0x2000},
      {DISPLAY_MONO, CURSOR_UNDERLINE, 0x0B0C}, {DISPLAY_MONO, CURSOR_BLOCK, 0x000C}};
  for (const Case& c : cases) {
    setDisplayType(c.display);
    setCursorShape(c.kind);
    EXPECT_EQ(cursorShapeValue(), c.value);
    EXPECT_EQ(t.host.screen().cursorShape, c.kind);
  }
  // The loop ends with the block cursor on a monochrome display, so those values must still stand
  // after an unknown kind.
  setCursorShape(3);
  EXPECT_EQ(cursorShapeValue(), 0x000C) << "kind 3 changes nothing";
  EXPECT_EQ(t.host.screen().cursorShape, CURSOR_BLOCK);
}

TEST(Primitives, FillDesktopTouchesOnlyItsRectangle) {
  ScreenRig t;
  t.clear('.', 0x07);
  setBackground(0xB0, 0x8F);
  fillDesktop(4, 17);
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      // The rows come from the call, while columns 2 to 78 are fixed by fillDesktop itself.
      bool inside = r >= 4 && r <= 17 && c >= 2 && c <= 78;
      EXPECT_EQ(t.ch(c, r), inside ? 0xB0 : '.') << c << "," << r;
      EXPECT_EQ(t.attr(c, r), inside ? 0x8F : 0x07) << c << "," << r;
    }
  }
}

TEST(Primitives, PrepareScreenForExitClearsBlinkBitsAfterBrightBackgrounds) {
  {
    // The inner block ends this rig before the second one is built. Clearing bit 7 turns 0x9F into
    // 0x1F.
    ScreenRig t;
    t.clear(' ', 0x9F);
    setDisplayType(7);
    setBrightBackgrounds();
    prepareScreenForExit();
    EXPECT_EQ(t.attr(1, 1), 0x1F);
    EXPECT_EQ(t.attr(80, 25), 0x1F);
    EXPECT_TRUE(t.host.screen().blink);
    EXPECT_EQ(t.host.screen().cursorColumn, 1);
    EXPECT_EQ(t.host.screen().cursorRow, 24);
    EXPECT_EQ(t.host.screen().cursorShape, CURSOR_UNDERLINE);
  }
  // On a colour adapter (type 3) bit 7 stays: blinking was never switched off.
  ScreenRig u;
  u.clear(' ', 0x9F);
  setDisplayType(3);
  prepareScreenForExit();
  EXPECT_EQ(u.attr(1, 1), 0x9F);
}

TEST(Primitives, WritesOutsideTheScreenAreDropped) {
  ScreenRig t;
  t.clear('.', 0x07);
  // Text runs on from one row to the next, but nothing follows row 25: x takes the last cell, and
  // y and z are dropped.
  putText(80, 25, "xyz");
  putChar(0, 1, 'q');
  EXPECT_EQ(t.ch(80, 25), 'x');
  EXPECT_EQ(getChar(81, 25), 0);
  EXPECT_EQ(t.ch(1, 1), '.');
}

}  // namespace
}  // namespace tavo::screen

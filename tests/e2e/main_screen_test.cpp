// The main screen of the real program in a pseudo-terminal: what it draws,
// in which colours, how the bar highlight moves, and how it meets terminals
// too small, larger than 80x25, and without colours.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"
#include "e2e/tavo_screen.h"

namespace tavo::e2e {
namespace {

TEST(MainScreen, AppearsWithBannerBarLogoHintsAndColours) {
  Terminal t;
  ASSERT_TRUE(waitForMainScreen(t)) << t.dump();
  EXPECT_TRUE(t.textAt(1, 1, "╒═")) << t.dump();
  // The hints begin the line ("F1-Help" first once a help file is found).
  EXPECT_TRUE(t.textAt(25, 1, MAIN_HINTS) || t.textAt(25, 1, "F1►Help│" + std::string(MAIN_HINTS)))
      << t.dump();
  // The logo's block letters stand inside the logo rows only.
  EXPECT_EQ(t.rowText(17).find("█"), std::string::npos) << t.dump();
  EXPECT_EQ(highlightedItem(t), ITEM_SETUP) << t.dump();
  EXPECT_TRUE(t.onAlternateScreen());

  // In colour: the bar, desktop and hints are not drawn in default colours,
  // and bar and hint line differ.
  CellStyle bar = t.cellColours(barItemColumn(2), BAR_ROW);
  CellStyle desktop = t.cellColours(40, 10);
  CellStyle hints = t.cellColours(40, 25);
  EXPECT_FALSE(bar.bg.isDefault()) << bar.describe();
  EXPECT_FALSE(desktop.bg.isDefault() && desktop.fg.isDefault()) << desktop.describe();
  EXPECT_FALSE(hints.bg.isDefault()) << hints.describe();
  EXPECT_NE(bar.bg, hints.bg) << bar.describe() << " / " << hints.describe();
  // The key names of the hint line have a colour of their own.
  EXPECT_NE(t.cellColours(1, 25).fg, t.cellColours(5, 25).fg) << t.dump();
}

TEST(MainScreen, RightMovesTheHighlightOverItemsWithoutHotKeys) {
  Terminal t;
  ASSERT_TRUE(waitForMainScreen(t)) << t.dump();
  ASSERT_EQ(highlightedItem(t), ITEM_SETUP) << t.dump();
  const int setUp = barItemColumn(ITEM_SETUP) + 4;
  const int eXit = barItemColumn(ITEM_EXIT) + 5;
  CellStyle setUpBefore = t.cellColours(setUp, BAR_ROW);
  CellStyle exitBefore = t.cellColours(eXit, BAR_ROW);
  ASSERT_NE(setUpBefore.bg, exitBefore.bg) << setUpBefore.describe();

  // With no file, View, Edit and Print have no hot key: Right skips them.
  ASSERT_TRUE(waitUntilPolling(t)) << t.dump();
  t.send("\x1b[C");
  ASSERT_TRUE(waitForHighlight(t, ITEM_EXIT)) << t.dump();
  EXPECT_EQ(t.cellColours(setUp, BAR_ROW), exitBefore) << t.dump();
  EXPECT_EQ(t.cellColours(eXit, BAR_ROW), setUpBefore) << t.dump();
  // The highlight covers the whole item; elsewhere the hot letter stands
  // out, and the texts are not disturbed.
  EXPECT_TRUE(itemUniform(t, ITEM_EXIT)) << t.dump();
  EXPECT_NE(t.cellColours(HOT_U_COLUMN, BAR_ROW), t.cellColours(setUp, BAR_ROW));
  EXPECT_TRUE(mainScreenShown(t)) << t.dump();

  // And on from the last item round to the first.
  t.send("\x1b[C");
  ASSERT_TRUE(waitForHighlight(t, ITEM_SETUP)) << t.dump();
  EXPECT_EQ(t.cellColours(setUp, BAR_ROW), setUpBefore);
}

TEST(MainScreen, TooSmallTerminalShowsANoticeUntilEnlarged) {
  Options o;
  o.columns = 60;
  o.rows = 20;
  Terminal t(o);
  ASSERT_TRUE(t.waitFor([&] { return t.rowText(1).find(SMALL_NOTICE) != std::string::npos; }))
      << t.dump();
  // The notice wrapped to the width on two lines, nothing else of the
  // picture.
  EXPECT_EQ(t.rowText(2).find("it, or press q to leave."), 0u) << t.dump();
  for (int row = 3; row <= 20; ++row) {
    EXPECT_EQ(t.rowText(row).find_first_not_of(' '), std::string::npos) << t.dump();
  }

  // Larger than needed: the picture in the middle (2 rows down, 10
  // columns in), the rest left blank.
  t.resize(100, 30);
  ASSERT_TRUE(waitForMainScreen(t, 2, 10)) << t.dump();
  for (int row = 3; row <= 27; ++row) {
    for (int column : {1, 10, 91, 100}) {
      EXPECT_EQ(t.cellText(column, row), " ") << column << "," << row << "\n" << t.dump();
      EXPECT_TRUE(t.cellColours(column, row).bg.isDefault()) << column << "," << row;
    }
  }
  for (int row : {1, 2, 28, 29, 30}) {
    EXPECT_EQ(t.rowText(row).find_first_not_of(' '), std::string::npos) << t.dump();
  }

  // One column short is too small again; exactly 80x25 is enough.
  t.resize(79, 25);
  ASSERT_TRUE(t.waitFor([&] { return t.rowText(1).find(SMALL_NOTICE) != std::string::npos; }))
      << t.dump();
  t.resize(80, 25);
  ASSERT_TRUE(waitForMainScreen(t)) << t.dump();
  EXPECT_EQ(highlightedItem(t), ITEM_SETUP) << t.dump();
}

TEST(MainScreen, NoColourUsesOnlyMonochromeAttributes) {
  Options o;
  o.env = {{"NO_COLOR", "1"}};
  Terminal t(o);
  ASSERT_TRUE(waitForMainScreen(t)) << t.dump();
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      CellStyle s = t.cellColours(column, row);
      ASSERT_TRUE(s.fg.isGrey() && s.bg.isGrey())
          << "colour at column " << column << " row " << row << ": " << s.describe() << "\n"
          << t.dump();
    }
  }
  // The highlight must still be seen without colours, and still move.
  ASSERT_EQ(highlightedItem(t), ITEM_SETUP) << t.dump();
  ASSERT_TRUE(waitUntilPolling(t)) << t.dump();
  t.send("\x1b[C");
  ASSERT_TRUE(waitForHighlight(t, ITEM_EXIT)) << t.dump();
}

}  // namespace
}  // namespace tavo::e2e

namespace tavo::e2e {
namespace {

// The exact colours of the bar, the desktop and the hint line: the VGA
// palette's nearest entries on a 256-colour terminal, the sixteen ANSI
// colours on a 16-colour one (PC blue, grey and white onto ANSI numbers).
struct PaletteCase {
  const char* term;
  int barFg, barBg, desktopFg, desktopBg, hintFg, hintBg;
};

class Palette : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(Palette, CellsUseTheTerminalsNearestColours) {
  const PaletteCase& c = GetParam();
  if (!terminfoHas(c.term)) GTEST_SKIP() << "no terminfo entry for " << c.term;
  Options o;
  o.env = {{"TERM", c.term}};
  o.args = {"/G0"};
  Terminal t(o);
  ASSERT_TRUE(waitForMainScreen(t)) << t.dump();
  struct Probe {
    int column, row, fg, bg;
    const char* what;
  };
  // "view" in the bar: F9h; the desktop: 87h (bright backgrounds); the
  // hint line's descriptions: 70h.
  const Probe probes[] = {{barItemColumn(2) + 6, BAR_ROW, c.barFg, c.barBg, "bar"},
                          {40, 10, c.desktopFg, c.desktopBg, "desktop"},
                          {6, 25, c.hintFg, c.hintBg, "hint description"}};
  for (const Probe& p : probes) {
    CellStyle s = t.cellColours(p.column, p.row);
    EXPECT_EQ(s.fg.index, p.fg) << p.what << ": " << s.describe();
    EXPECT_EQ(s.bg.index, p.bg) << p.what << ": " << s.describe();
    EXPECT_FALSE(s.blink) << p.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, Palette,
                         ::testing::Values(PaletteCase{"xterm-256color", 63, 231, 248, 240, 16,
                                                       248},
                                           PaletteCase{"xterm-16color", 12, 15, 7, 8, 0, 7}),
                         [](const auto& info) {
                           return std::string(info.param.term).find("256") != std::string::npos
                                      ? std::string("Colours256")
                                      : std::string("Colours16");
                         });

}  // namespace
}  // namespace tavo::e2e

/*
 * Drives the colour dialog with typed keys and checks monitor choice, window colours and the start
 * time by direct calls. Colours pass through two stages: the dialog edits the working colours, and
 * applyDisplaySettings carries them to the screen's scheme, from which windows are coloured. Keys
 * are queued before the dialog is called, since it runs until they close it; a read hook looks at
 * the screen while it is still open.
 */
#include "setup/display.h"

#include <gtest/gtest.h>

#include "screen/screen.h"
#include "screen/state.h"
#include "screen/window.h"
#include "setup/state.h"
#include "support/rigs.h"
#include "terminal/headless_host.h"

namespace tavo::setup {
namespace {

using test::SetupRig;

constexpr std::string_view SETUP_ITEMS =
    " Data path   \x10~ File        \x10~ Monitor~ menu Colors \x10~ save Options\x10~";

// The setup menu is laid out first because the dialog is placed from its position and width. Items
// count from 1, so 4 is menu Colors.
struct ColourDialog : ::testing::Test {
  SetupRig t;
  void SetUp() override {
    setDefaultColours();
    applyDisplaySettings();
    screen::MenuWindow& m = state().setupMenu;
    m.left = 3;
    m.top = 3;
    ASSERT_EQ(screen::windowOp(screen::MW_LAYOUT, m, {}, SETUP_ITEMS), 0);
    m.current = 4;
  }
};

TEST_F(ColourDialog, MenuTypeAndPreviewSitBesideTheirItems) {
  int menuLeft = 0;
  int menuTop = 0;
  int previewLeft = 0;
  int previewTop = 0;
  // Positions are taken at key reads, while the windows are up. Once the preview is open, the
  // early return leaves the menu's figures as last read.
  t.host.onReadKey = [&] {
    if (state().display.preview.isOpen) {
      previewLeft = state().display.preview.left;
      previewTop = state().display.preview.top;
    }
    menuLeft = state().display.menuType.left;
    menuTop = state().display.menuType.top;
  };
  t.host.type("<Down><Down><Ret><Esc><Esc>");
  EXPECT_EQ(menuColoursDialog(), 1);
  const screen::MenuWindow& s = state().setupMenu;
  // Item n is on row top + n, below the frame. A window beside item 4 starts at top + 3, so that
  // its own first item is level with it.
  EXPECT_EQ(menuLeft, s.left + s.width + 1);
  EXPECT_EQ(menuTop, s.top + 3);
  EXPECT_EQ(previewLeft, menuLeft + state().display.menuType.width + 1);
  EXPECT_EQ(previewTop, menuTop + 2) << "beside the third item, Background";
}

TEST_F(ColourDialog, KeysChangeTheNibblesAndEnterSetsTheColour) {
  struct Case {
    const char* keys;  // in the Menu Type menu, then in the preview
    int entry;
    uint8_t colour;
    int result;
  };
  // A letter opens the preview at once, without Enter. Up and Down step the background nibble,
  // Left and Right the foreground: 9Fh with Down and Right gives 8Eh, and 2Eh with three Downs and
  // fourteen Rights wraps to F0h. Sixteen Ups come back to the start.
  const Case cases[] = {
      {"m<Up><Left><Ret>", 1, 0x0A, 0},  // F9h: background wraps F to 0, foreground 9 to A
      {"o<Down><Right><Ret>", 0, 0x8E, 0},
      {"a<Up><Up><Up><Up><Up><Up><Up><Up><Up><Up><Up><Up><Up><Up><Up><Up><Ret>", 3, 0x17, 0},
      {"g<Right><Right><Right><Right><Right><Right><Right><Right><Right><Right><Right><Right>"
       "<Left><Left><Left><Left><Left><Left><Left><Left><Left><Left><Left><Left><Ret>",
       4, 0x4B, 0},
      {"v<Up><Esc><Esc>", 5, 0x1B, 1},
      {"e<Down><Down><Down><Right><Right><Right><Right><Right><Right><Right><Right><Right><Right>"
       "<Right><Right><Right><Right><Ret>",
       6, 0xF0, 0},
  };
  for (const Case& c : cases) {
    setDefaultColours();
    t.host.type(c.keys);
    EXPECT_EQ(menuColoursDialog(), c.result) << c.keys;
    EXPECT_EQ(state().display.workingColours[c.entry], c.colour) << c.keys;
    // A key left over would be read by the next case.
    EXPECT_EQ(t.host.keysLeft(), 0u) << c.keys;
  }
}

TEST_F(ColourDialog, PreviewShowsTheColourBeingChosen) {
  std::vector<std::pair<uint8_t, uint8_t>> seen;  // bar and item colour of the preview
  t.host.onReadKey = [&] {
    const screen::MenuWindow& p = state().display.preview;
    // Two reads find the preview open, before Up and before the first ESC; "s" and the last ESC
    // are read outside it.
    if (p.isOpen) seen.emplace_back(t.attr(p.left + 1, p.top + 1), t.attr(p.left + 5, p.top + 2));
  };
  t.host.type("s<Up><Esc><Esc>");  // file Select: 4Fh, then 5Fh
  menuColoursDialog();
  ASSERT_EQ(seen.size(), 2u);
  // The bar swaps the nibbles of the colour, 4Fh to F4h.
  EXPECT_EQ(seen[0].first, 0xF4);
  EXPECT_EQ(seen[0].second, 0x4F ^ 0x08) << "item colour differs from a frame of the same colour";
  EXPECT_EQ(seen[1].first, 0xF5);
  EXPECT_EQ(state().display.workingColours[7], 0x4F) << "ESC leaves the class colour";
}

TEST_F(ColourDialog, LeftClosesRightStaysAndDefaultsRestore) {
  state().display.workingColours[0] = 0x00;
  t.host.type("<Right><Left>");
  EXPECT_EQ(menuColoursDialog(), 1);
  EXPECT_EQ(t.host.keysLeft(), 0u);
  EXPECT_EQ(state().display.workingColours[0], 0x00) << "black on black is kept";
  applyDisplaySettings();
  EXPECT_EQ(screen::state().colourScheme[0], 0x00);
  t.host.type("d");
  EXPECT_EQ(menuColoursDialog(), 0);
  // In hex 9F, F9, 8F, 17, 4B, 1B, 2E, 4F, the starting colours of the cases above.
  const uint8_t defaults[8] = {159, 249, 143, 23, 75, 27, 46, 79};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(state().display.workingColours[i], defaults[i]);
}

TEST_F(ColourDialog, MenuTypeRemembersTheItemChosenLast) {
  t.host.type("b<Ret>");
  menuColoursDialog();
  int16_t startedOn = 0;
  t.host.onReadKey = [&] {
    // Zero means not yet noted, so only the first read counts; it is reset before the next dialog.
    if (state().display.menuType.isOpen && startedOn == 0)
      startedOn = state().display.menuType.current;
  };
  t.host.type("<Esc>");
  menuColoursDialog();
  EXPECT_EQ(startedOn, 3);
  startedOn = 0;
  t.host.type("<Esc>");
  menuColoursDialog();
  EXPECT_EQ(startedOn, 1) << "after ESC the first item";
}

TEST(Monitor, TypesNarrowTheDisplayAndLoadTheScheme) {
  SetupRig t;
  struct Case {
    int adapter, monitor, display;
    uint8_t mask;
  };
  const Case cases[] = {{15, MONITOR_EGA, 7, 0xFF},  {15, MONITOR_CGA, 3, 0x7F},
                        {15, MONITOR_MONO, 0, 0x7F}, {3, MONITOR_EGA, 3, 0xFF},
                        {0, MONITOR_EGA, 0, 0xFF},   {0, MONITOR_CGA, 0, 0x7F}};
  for (const Case& c : cases) {
    // The adapter limits the result as well as the monitor: 3 with EGA gives display 3, not 7.
    t.host.setAdapter(c.adapter);
    setDefaultColours();
    selectMonitorType(c.monitor);
    EXPECT_EQ(state().display.displayType, c.display) << c.adapter << " " << c.monitor;
    EXPECT_EQ(screen::colorMask(), c.mask);
    uint8_t expected0 = c.display == 0 ? 0x2F : 0x9F;
    // The scheme keeps bit 7 even under mask 7Fh; the mask acts when window colours are worked
    // out.
    EXPECT_EQ(screen::state().colourScheme[0], expected0);
    EXPECT_EQ(screen::state().colourScheme[7], c.display == 0 ? 0x2F : 0x4F);
  }
}

TEST(Monitor, CgaOptionsClassDrawsWithoutBit7) {
  SetupRig t;
  selectMonitorType(MONITOR_CGA);
  applyDisplaySettings();
  screen::MenuWindow w;
  w.style = screen::MW_STYLE_DOUBLE_SHADOW;
  w.fillColor = screen::SCHEME_SELECTOR;
  screen::windowOp(screen::MW_LAYOUT, w, {}, " A~");
  EXPECT_EQ(w.frameColor, 0x1F);
  EXPECT_EQ(w.itemColor, 0x17);
  // The mask comes after the swap: 9Fh becomes F9h, then 79h. Masking first would give 71h.
  EXPECT_EQ(w.barColor, 0x79);
}

TEST(SchemeWindows, TakeTheirSelectorBackUntilUnregistered) {
  SetupRig t;
  screen::MenuWindow w;
  registerSchemeWindow(w, 5);
  w.fillColor = 0x12;
  applyDisplaySettings();
  EXPECT_EQ(w.fillColor, screen::SCHEME_SELECTOR + 5) << "registered: the selector is put back";
  // The registration refers to the window itself, so it must end before this local goes away.
  unregisterSchemeWindow(w);
  w.fillColor = 0x12;
  applyDisplaySettings();
  EXPECT_EQ(w.fillColor, 0x12) << "unregistered: left alone";
}

TEST(StartTime, PlaceholdersTakeTheLastTwoDigits) {
  SetupRig t;
  struct Case {
    int month, day, year, hour, minute;
    const char* shown;
  };
  // Years count from 1900, so 126 shows as 26. Month and hour are padded with a blank, day and
  // minute with a zero, and hour 0 is left blank.
  const Case cases[] = {{3, 5, 93, 9, 7, " 3-05-93  9:07"},
                        {12, 31, 126, 0, 0, "12-31-26   :00"},
                        {10, 1, 100, 23, 59, "10-01-00 23:59"}};
  for (const Case& c : cases) {
    std::tm tm{};
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_year = c.year;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    t.host.setTime(tm);
    stampStartTime();
    EXPECT_EQ(state().display.banner.substr(59, 14), c.shown);
    EXPECT_EQ(state().display.banner.size(), 75u);
  }
}

}  // namespace
}  // namespace tavo::setup

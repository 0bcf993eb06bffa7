/*
 * Runs the whole program on a headless host and checks the main screen cell by cell: window, menu
 * bar, file area, logo and key hints, their colours for several adapters and monitors, and the
 * logo animation. The fixture's start runs the start-up with a given adapter and logo delay;
 * startAtBar builds on it and keeps the screen as the menu bar's key read saw it. Keys are queued
 * on the host before the code that reads them is called, and elapsed time comes from the host's
 * clock.
 */
#include <gtest/gtest.h>

#include "screen/messages.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "setup/display.h"
#include "setup/state.h"
#include "shell/logo.h"
#include "shell/main_menu.h"
#include "shell/program.h"
#include "shell/state.h"
#include "support/test_program.h"
#include "terminal/headless_host.h"

namespace tavo::shell {
namespace {

using test::TestProgram;

struct MainScreen : ::testing::Test {
  TestProgram t;
  void start(int adapter = terminal::ADAPTER_EGA, int16_t logoDelay = 0) {
    // Adapter and delay must be set before startUp, which draws by them: a delay of -1, for
    // example, leaves the logo rows shaded.
    t.host.setAdapter(adapter);
    setup::state().logoDelay = logoDelay;
    startUp({});
  }
  // Starts and shows the main menu bar as it waits for its first key.
  void startAtBar(int adapter = terminal::ADAPTER_EGA, int monitor = setup::MONITOR_EGA) {
    t.host.setAdapter(adapter);
    setup::selectMonitorType(monitor);
    start(adapter);
    terminal::ScreenMemory seen;
    // Copies the screen at the key read, because handling F10 may change it before runMenuBar
    // returns. The lambda holds seen by reference, so the hook must be cleared before this
    // function ends.
    t.host.onReadKey = [&] { seen = t.host.screen(); };
    t.host.type("<F10>");
    runMenuBar();
    t.host.onReadKey = nullptr;
    t.host.screen() = seen;
  }
};

TEST_F(MainScreen, ColourLayoutCellByCell) {
  startAtBar();
  // Background window: double top and bottom, banner from column 3.
  EXPECT_EQ(t.ch(1, 1), 0xD5);
  EXPECT_EQ(t.ch(2, 1), 0xCD);
  // text takes a row, then the first and last column, while ch and attr take the column first:
  // this is row 1, columns 3 to 77.
  EXPECT_EQ(t.text(1, 3, 77),
            "\xB5 TAVO-REX Management Utility Program \xC6\xCD\xCD\xCD\xCD\xCD\xCD\xB5 "
            "Started at\xCD\x10 3-01-93  9:07 \xC6");
  EXPECT_EQ(t.ch(78, 1), 0xCD);
  EXPECT_EQ(t.ch(79, 1), 0xB8);
  EXPECT_EQ(t.attr(3, 1), 0x8F);
  for (int r = 2; r <= 23; ++r) {
    EXPECT_EQ(t.ch(1, r), 0xB3) << r;
    EXPECT_EQ(t.ch(79, r), 0xB3) << r;
  }
  EXPECT_EQ(t.ch(1, 24), 0xD4);
  EXPECT_EQ(t.ch(79, 24), 0xBE);
  EXPECT_EQ(t.text(24, 2, 57), "\xB5 TAVO-REX Version 1.0.0 \xCD File Viewer and Byte Editor \xC6");
  EXPECT_EQ(t.attr(2, 24), 0x8F);
  EXPECT_EQ(t.ch(58, 24), 0xCD);

  // The desktop: shaded in the background window's item colour.
  EXPECT_EQ(t.ch(2, 10), 0xB0);
  EXPECT_EQ(t.attr(2, 10), 0x87);
  EXPECT_EQ(t.ch(78, 17), 0xB0);

  // The bar on row 2 and its shadow on row 3.
  EXPECT_EQ(t.text(2, 3, 76),
            "    setUp           view           edit          print           eXit     ");
  // The highlighted entry swaps the two colours of the bar: F9h becomes 9Fh.
  EXPECT_EQ(t.attr(3, 2), 0x9F) << "setUp highlighted";
  EXPECT_EQ(t.attr(16, 2), 0x9F);
  EXPECT_EQ(t.attr(18, 2), 0xF9);
  EXPECT_EQ(t.attr(23, 2), 0xF9) << "lower-case v is no hot key";
  EXPECT_EQ(t.attr(69, 2), 0xF0) << "X is";
  EXPECT_EQ(t.attr(2, 3), 0x87);
  EXPECT_EQ(t.attr(3, 3), 0x87);
  // The bar covers columns 3 to 76, so its shadow, one row down and one column right, covers 4 to
  // 77.
  for (int c = 4; c <= 77; ++c) EXPECT_EQ(t.attr(c, 3), 0x08) << c;
  EXPECT_EQ(t.attr(78, 3), 0x87);
  EXPECT_EQ(t.attr(77, 2), 0x87);

  // The file information area.
  EXPECT_EQ(t.text(4, 9, 19), "Data Path\xCD\x10");
  EXPECT_EQ(t.text(4, 20, 20), "/");
  EXPECT_EQ(t.ch(9, 5), 0xB0) << "no file: rows 5 to 8 stay shaded";

  // The logo, rows 18 to 23, ending in hard spaces.
  for (int r = 18; r <= 23; ++r) {
    EXPECT_EQ(t.ch(77, r), 0xFF) << r;
    EXPECT_EQ(t.attr(3, r), 0x87) << r;
    // Logo rows lie 76 bytes apart but 75 are compared, for columns 3 to 77: row 19 takes bytes 76
    // to 150.
    EXPECT_EQ(t.text(r, 3, 77), std::string(logoItems().substr((r - 18) * 76, 75))) << r;
  }
  EXPECT_EQ(t.ch(6, 19), ' ') << "the figure's arm";

  // Key hints (no help file: without "F1-Help").
  EXPECT_EQ(t.text(25, 1, 38),
            "ESC\x10"
            "eXit\xB3\x11\xD9/[char]\x10Select\xB3\x1B\x1A Home End\xB3");
  EXPECT_EQ(t.attr(1, 25), 0x74);
  EXPECT_EQ(t.attr(4, 25), 0x74);
  EXPECT_EQ(t.attr(5, 25), 0x70);
  EXPECT_FALSE(t.host.screen().blink) << "bright backgrounds on EGA+";
}

TEST_F(MainScreen, MonochromeRules) {
  startAtBar(terminal::ADAPTER_MONO);
  EXPECT_EQ(screen::displayType(), 0);
  for (uint8_t c : screen::colourScheme()) EXPECT_EQ(c, 0x2F);
  EXPECT_EQ(t.attr(3, 1), 0x0F) << "banner";
  EXPECT_EQ(t.attr(2, 10), 0x07) << "desktop";
  EXPECT_EQ(t.attr(3, 2), 0x78) << "highlighted setUp";
  EXPECT_EQ(t.attr(18, 2), 0x07);
  EXPECT_EQ(t.attr(69, 2), 0x0F) << "hot key";
  EXPECT_EQ(t.attr(1, 25), 0x78) << "key names in hints";
  EXPECT_TRUE(t.host.screen().blink);
  for (const auto& cell : t.host.screen().cells) {
    uint8_t a = cell.attr;
    // Both halves must be colour 0 or 7; bits 3 and 7 are not looked at. 78h passes (foreground 0,
    // background 7), while the scheme's own 2Fh would fail on its background 2.
    bool monoPair = ((a & 7) == 0 || (a & 7) == 7) && ((a & 0x70) == 0 || (a & 0x70) == 0x70);
    EXPECT_TRUE(monoPair) << std::hex << int(a);
  }
}

TEST_F(MainScreen, CgaMonitorDropsBit7) {
  // The monitor setting decides here although the adapter is an EGA: the bar's F9h loses bit 7 and
  // shows as 79h.
  startAtBar(terminal::ADAPTER_EGA, setup::MONITOR_CGA);
  EXPECT_EQ(screen::displayType(), 3);
  EXPECT_TRUE(t.host.screen().blink);
  EXPECT_EQ(t.attr(3, 2), 0x1F) << "9Fh without bit 7";
  EXPECT_EQ(t.attr(18, 2), 0x79);
  EXPECT_EQ(t.attr(3, 1), 0x0F);
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) EXPECT_EQ(t.attr(c, r) & 0x80, 0) << c << "," << r;
  }
}

TEST_F(MainScreen, EgaPlusOnAColourAdapterBlinksInsteadOfBrightBackgrounds) {
  startAtBar(terminal::ADAPTER_COLOR);
  EXPECT_EQ(screen::displayType(), 3);
  EXPECT_TRUE(t.host.screen().blink);
  // The display type is 3 as with the CGA monitor, yet bit 7 stays in the attribute.
  EXPECT_EQ(t.attr(3, 2), 0x9F);
}

TEST_F(MainScreen, LogoDelayBelowZeroDrawsNoLogo) {
  start(terminal::ADAPTER_EGA, -1);
  for (int r = 18; r <= 23; ++r) EXPECT_EQ(t.text(r, 2, 78), std::string(77, '\xB0')) << r;
}

TEST_F(MainScreen, LogoDelayZeroNeverAnimatesAndKeepsTypeAhead) {
  start(terminal::ADAPTER_EGA, 0);
  t.host.type("ab");
  animateLogo();
  EXPECT_EQ(t.host.keysLeft(), 2u);
  EXPECT_EQ(t.host.clockMs(), 0);
}

TEST_F(MainScreen, AnimationDiscardsTypeAheadAndStopsAtAKey) {
  start(terminal::ADAPTER_EGA, 25);
  std::string before = t.text(18, 3, 77);
  // The a is already waiting when the animation starts and b comes 2000 ms later, so only b can
  // stop it.
  t.host.type("a<wait:2000>b");
  animateLogo();
  EXPECT_EQ(t.host.keysLeft(), 1u) << "the typed-ahead a is gone, b waits unread";
  EXPECT_GE(t.host.clockMs(), 2000);
  // The arm keeps the background of 87h and takes foreground 0Ch, which gives 8Ch.
  EXPECT_EQ(t.attr(6, 19), (0x87 & 0xF0) | 0x0C) << "the arm in light red";
  bool changed = false;
  for (int r = 18; r <= 23; ++r)
    changed |= t.text(r, 3, 77) != std::string(logoItems().substr((r - 18) * 76, 75));
  EXPECT_TRUE(changed);
}

TEST_F(MainScreen, AnimationRunsUntilTheLogoIsDissolved) {
  start(terminal::ADAPTER_EGA, 25);
  animateLogo();
  for (int r = 18; r <= 23; ++r) {
    for (int c = 4; c <= 77; ++c) {
      uint8_t ch = t.ch(c, r);
      EXPECT_TRUE(ch == ' ' || ch == 0xB2) << c << "," << r << " holds " << int(ch);
      if (ch == 0xB2) {
        // Flipping bit 3 brightens the foreground: 87h becomes 8Fh.
        EXPECT_EQ(t.attr(c, r), 0x87 ^ 0x08);
      }
    }
  }
  EXPECT_EQ(t.ch(6, 19), ' ');
}

TEST_F(MainScreen, TheWholeLogoDissolves) {
  // The logo's first column is blank in every row, since the animation
  // scans from column 4.
  for (int r = 18; r <= 23; ++r) EXPECT_EQ(logoItems()[(r - 18) * 76], ' ') << r;
  start(terminal::ADAPTER_EGA, 25);
  animateLogo();
  for (int r = 18; r <= 23; ++r) {
    for (int c = 3; c <= 77; ++c) {
      uint8_t ch = t.ch(c, r);
      EXPECT_TRUE(ch == ' ' || ch == 0xB2) << c << "," << r << " holds " << int(ch);
    }
  }
}

// A key ends the animation within a few milliseconds even with the longest
// logo delay, wherever in a step it comes; the step is finished (no arm,
// star or sun left) and the key stays unread.
TEST(MainScreenLogo, AKeyEndsTheAnimationInTheMiddleOfALongDelay) {
  const int longest = 32767;
  // Keys at 1, 100, 32817 and 98308 ms: two within one delay's length, one just past it and one
  // past three.
  for (long long at : {1LL, 100LL, longest + 50LL, 3LL * longest + 7}) {
    // Made anew for each key time and destroyed at the end of the round, since two programs cannot
    // be alive at once.
    TestProgram fresh;
    fresh.host.setAdapter(terminal::ADAPTER_EGA);
    setup::state().logoDelay = longest;
    startUp({});
    const long long started = fresh.host.clockMs();
    fresh.host.type("<wait:" + std::to_string(at) + ">a");
    animateLogo();
    const long long took = fresh.host.clockMs() - started;
    EXPECT_GE(took, at);
    EXPECT_LE(took, at + 10) << "a key at " << at << " ms";
    EXPECT_EQ(fresh.host.keysLeft(), 1u) << at;
    EXPECT_EQ(fresh.ch(6, 19), ' ') << "the arm, key at " << at;
    for (int r = 18; r <= 23; ++r) {
      for (int c = 3; c <= 77; ++c) {
        uint8_t ch = fresh.ch(c, r);
        EXPECT_TRUE(ch != '*' && ch != 0x0F && ch != 0x16) << c << "," << r << " key at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace tavo::shell

// Where the 80 x 25 picture stands in terminals of each size, and the keys
// that leave the too-small notice: pure functions of the terminal host.
#include <gtest/gtest.h>

#include "terminal/keys.h"
#include "terminal/terminal_host.h"

namespace tavo::terminal {
namespace {

// Spare room is halved, rounding down: 40 rows by 120 columns expects row (40 - 25) / 2 = 7 and
// column (120 - 80) / 2 = 20, while one spare row or column still expects 0.
TEST(Placement, TwentyFourRowsHideTheBannerAndLargerTerminalsCentre) {
  struct Case {
    int rows, columns;
    bool tooSmall;
    int hiddenRows, row, column;
  };
  const Case cases[] = {
      {25, 80, false, 0, 0, 0},   {24, 80, false, 1, 0, 0},   {23, 80, true, 1, 0, 0},
      {25, 79, true, 0, 0, 0},    {24, 79, true, 1, 0, 0},    {26, 80, false, 0, 0, 0},
      {27, 81, false, 0, 1, 0},   {40, 120, false, 0, 7, 20}, {24, 120, false, 1, 0, 20},
      {30, 100, false, 0, 2, 10}, {20, 70, true, 1, 0, 0},    {1, 1, true, 1, 0, 0},
  };
  for (const Case& c : cases) {
    const TerminalHost::Placement p = TerminalHost::placementFor(c.rows, c.columns);
    // A failure names the size columns first, the reverse of the table's order.
    EXPECT_EQ(p.tooSmall, c.tooSmall) << c.columns << "x" << c.rows;
    // For a size that is too small only the flag is compared; the last three numbers of its case
    // go unchecked.
    if (c.tooSmall) continue;
    EXPECT_EQ(p.hiddenRows, c.hiddenRows) << c.columns << "x" << c.rows;
    EXPECT_EQ(p.row, c.row) << c.columns << "x" << c.rows;
    EXPECT_EQ(p.column, c.column) << c.columns << "x" << c.rows;
  }
}

TEST(Placement, TheNoticeIsLeftWithQEscF10AndCtrlC) {
  for (Key k : {Key{'q', 0}, Key{'Q', 0}, Key{KEY_ESC, 0}, Key{KEY_CTRL_C, 0}, Key{0, SCAN_F10}})
    EXPECT_TRUE(TerminalHost::leavesNotice(k)) << k.ch << "/" << k.scan;
  // SCAN_ALT_Q comes with character 0, so it must not pass for 'q'; nor may a key with both parts
  // zero leave the notice.
  for (Key k : {Key{'x', 0}, Key{KEY_ENTER, 0}, Key{' ', 0}, Key{0, SCAN_F1}, Key{0, SCAN_ALT_Q},
                Key{0, SCAN_ALT_X}, Key{0, 0}})
    EXPECT_FALSE(TerminalHost::leavesNotice(k)) << k.ch << "/" << k.scan;
}

}  // namespace
}  // namespace tavo::terminal

/*
 * Checks the calculations behind the view with tables of inputs and expected results, without a
 * screen, a file or the test rig. They cover the cells of a row, the row of the position marker,
 * the bounding of a position, and the keys with the moves and results they lead to. The functions
 * depend on each other's rules: movePosition may return an offset behind the end of the file, and
 * boundPosition is what brings it back. The tests share no state and can run in any order.
 */
#include "viewer/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/keymap.h"

namespace tavo::viewer {
namespace {

std::string rowText(const RowCells& cells) { return std::string(cells.begin(), cells.end()); }

// "│" as the row holds it.
const std::string B = "\xB3";

// Columns count from 1. The offset ends in column 9, or in column 10 from eight digits on, the
// separators stand in 11, 23, 35, 47 and 59, and the characters fill 61 to 76. A short row keeps
// its separators and has blanks for the missing bytes.
TEST(RowLayout, CellForCell) {
  struct Case {
    const char* what;
    int64_t offset;
    std::string bytes;
    std::string expected;  // all 80 columns
  };
  const std::string blanks4 = "    ";
  const Case cases[] = {
      {"a full row of A to P", 0, "ABCDEFGHIJKLMNOP",
       "        0 " + B + "41 42 43 44" + B + "45 46 47 48" + B + "49 4A 4B 4C" + B +
           "4D 4E 4F 50" + B + " ABCDEFGHIJKLMNOP    "},
      {"a last row of ten bytes at 304", 304, "0123456789",
       "      304 " + B + "30 31 32 33" + B + "34 35 36 37" + B + "38 39      " + B +
           "           " + B + " 0123456789          "},
      {"one byte: separators on every row", 16, "\xFF",
       "       16 " + B + "FF         " + B + "           " + B + "           " + B +
           "           " + B + " \xFF                   "},
      {"no bytes", 5, "",
       "        5 " + B + "           " + B + "           " + B + "           " + B +
           "           " + B + "                     "},
      {"seven digits keep column 10 blank", 9'999'999, "a",
       "  9999999 " + B + "61         " + B + "           " + B + "           " + B +
           "           " + B + " a                   "},
      {"eight digits use columns 3-10", 10'000'000, "a",
       "  10000000" + B + "61         " + B + "           " + B + "           " + B +
           "           " + B + " a                   "},
      {"beyond eight digits the last eight show", 5'000'000'000, "a",
       "  00000000" + B + "61         " + B + "           " + B + "           " + B +
           "           " + B + " a                   "},
      {"the last eight digits of a large offset", 4'294'967'296 + 16, "a",
       "  94967312" + B + "61         " + B + "           " + B + "           " + B +
           "           " + B + " a                   "},
  };
  for (const Case& c : cases) {
    RowCells cells = layoutRow(c.offset, reinterpret_cast<const uint8_t*>(c.bytes.data()),
                               static_cast<int>(c.bytes.size()));
    // Checks the table entry itself, so that a miscounted blank is not taken for a layout error.
    ASSERT_EQ(c.expected.size(), 80u) << c.what;
    EXPECT_EQ(rowText(cells), c.expected) << c.what;
  }
}

// Sixteen rows of 16 bytes take in all 256 values.
TEST(RowLayout, EveryByteValueIsItsOwnCharacterAndHexPair) {
  static const char* HEX = "0123456789ABCDEF";
  for (int first = 0; first < 256; first += ROW_BYTES) {
    std::vector<uint8_t> bytes;
    bytes.reserve(ROW_BYTES);
    for (int i = 0; i < ROW_BYTES; ++i) bytes.push_back(static_cast<uint8_t>(first + i));
    RowCells cells = layoutRow(first, bytes.data(), ROW_BYTES);
    for (int i = 0; i < ROW_BYTES; ++i) {
      EXPECT_EQ(cells[CHAR_COLUMN - 1 + i], bytes[i]) << first + i;
      // The cell index is the column less 1. A pair and the cell after it take three columns, and
      // a separator is as wide as the blank it replaces, so 3 * i holds across the groups: byte 4
      // starts in column 12 + 12 = 24.
      EXPECT_EQ(cells[HEX_COLUMN - 1 + 3 * i], HEX[bytes[i] >> 4]) << first + i;
      EXPECT_EQ(cells[HEX_COLUMN + 3 * i], HEX[bytes[i] & 15]) << first + i;
    }
  }
}

// The row is the end of the block scaled to the file, (position + 320) x 19 / size, cut to a whole
// number and never above 19. Halfway through 5 GiB this gives just over 9.5, so 9. An empty file
// gives 0, and the offsets beyond 32 bits check that the product does not overflow.
TEST(PositionMarker, Rows) {
  struct Case {
    int64_t position;
    int64_t size;
    int row;
  };
  const Case cases[] = {
      {0, 3200, 1},      // 320 x 19 / 3200 = 1.9
      {320, 640, 19},    // the block ends at the end of the file
      {0, 100, 19},      // a file shorter than a block
      {0, 0, 0},         // an empty file
      {0, 6080, 1},      // exactly 1
      {0, 6081, 0},      // just below 1
      {2880, 3200, 19},  // the last block of a long file, capped
      {0, 5'368'709'120, 0},
      {5'368'709'120 - 320, 5'368'709'120, 19},
      {2'684'354'560, 5'368'709'120, 9},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(markerRow(c.position, c.size), c.row) << c.position << " of " << c.size;
  }
}

// Positions from 0 up to and including the size are kept as they are, aligned or not. Larger ones
// go to the start of the row that the size falls in: 1001 in 1000 bytes becomes 1000 / 16 * 16 =
// 992. Negative ones become 0.
TEST(BoundPosition, PulledIntoTheFile) {
  struct Case {
    int64_t position;
    int64_t size;
    int64_t bounded;
    // True only for a negative position. A position brought down from behind the end gives false,
    // even where the result is 0, as for 5 in an empty file.
    bool toStart;
  };
  const Case cases[] = {
      {0, 1000, 0, false},
      {1000, 1000, 1000, false},
      {1001, 1000, 992, false},
      {1280, 1000, 992, false},
      {112, 100, 96, false},
      {-7, 1000, 0, true},
      {-1, 0, 0, true},
      {5, 0, 0, false},
      {960, 960, 960, false},
      {INT64_MAX, 5'368'709'120, 5'368'709'120, false},
      {INT64_MIN, 5'368'709'120, 0, true},
  };
  for (const Case& c : cases) {
    // boundPosition changes its argument in place, so it gets a copy of the table's value.
    int64_t p = c.position;
    EXPECT_EQ(boundPosition(p, c.size), c.toStart) << c.position;
    EXPECT_EQ(p, c.bounded) << c.position << " in " << c.size;
  }
}

// A key is either a character with scan code 0 or a scan code with character 0. Letters are listed
// in both cases, as the lookup tells 'e' and 'E' apart.
TEST(ViewKeymap, EveryKeyOfTheTable) {
  using A = ViewAction;
  struct Case {
    uint16_t ch;
    uint16_t scan;
    A action;
  };
  const Case cases[] = {
      {0, 61, A::GoTo},      {0, 62, A::SearchSetup},
      {0, 63, A::FindNext},  {0, 64, A::CountOccurrences},
      {0, 68, A::Done},      {0, 71, A::Start},
      {0, 72, A::RowUp},     {0, 73, A::BlockUp},
      {0, 75, A::ToSetup},   {0, 77, A::ToEdit},
      {0, 79, A::BlockEnd},  {0, 80, A::RowDown},
      {0, 81, A::BlockDown}, {13, 0, A::NextBlock},
      {27, 0, A::Done},      {'E', 0, A::ToEdit},
      {'e', 0, A::ToEdit},   {'P', 0, A::ToPrint},
      {'p', 0, A::ToPrint},  {'U', 0, A::ToSetup},
      {'u', 0, A::ToSetup},  {'X', 0, A::ToExit},
      {'x', 0, A::ToExit},   {0, 66, A::Undo},
      {0, 67, A::Redo},
      // Alt-U, Alt-V, Alt-E, Alt-P, Alt-X.
      {0, 22, A::ToSetup},   {0, 47, A::ToView},
      {0, 18, A::ToEdit},    {0, 25, A::ToPrint},
      {0, 45, A::ToExit},
  };
  for (const Case& c : cases) {
    const ViewKey* k = findViewKey(c.ch, c.scan);
    ASSERT_NE(k, nullptr) << c.ch << "/" << c.scan;
    EXPECT_EQ(k->action, c.action) << c.ch << "/" << c.scan;
  }
  // A key added to the keymap needs a case above, or this count no longer agrees.
  EXPECT_EQ(viewKeymap().size(), std::size(cases)) << "every entry is in the table above";
  // Keys that only redraw.
  const Case others[] = {{'v', 0, A::Done}, {' ', 0, A::Done}, {0, 59, A::Done},
                         {0, 60, A::Done},  {0, 65, A::Done},  {0, 82, A::Done},
                         {0, 83, A::Done},  {0, 0, A::Done},   {'V', 0, A::Done}};
  for (const Case& c : others)
    EXPECT_EQ(findViewKey(c.ch, c.scan), nullptr) << c.ch << "/" << c.scan;
}

// Done gives 0, and the others give the character code of a capital letter, such as 85 for 'U',
// the key of ToSetup.
TEST(ViewKeymap, ResultsOfTheEndingKeys) {
  using A = ViewAction;
  struct Case {
    A action;
    int result;
  };
  const Case cases[] = {
      {A::Done, 0},     {A::ToSetup, 85}, {A::ToEdit, 69},
      {A::ToPrint, 80}, {A::ToExit, 88},  {A::ToView, 86}};
  for (const Case& c : cases) {
    // No action has the result -1, so even the 0 of Done must have been written by endsView.
    int result = -1;
    EXPECT_TRUE(endsView(c.action, result));
    EXPECT_EQ(result, c.result);
  }
  int result = -1;
  // Moves, GoTo and searches leave View running.
  for (A a : {A::GoTo, A::Start, A::RowUp, A::NextBlock, A::FindNext}) {
    EXPECT_FALSE(endsView(a, result));
  }
}

// Row and block moves go to multiples of 16 and 320 from the start of the file, whatever the
// position was: BlockUp from 321 gives 320. NextBlock alone adds 320 without rounding, so 5
// becomes 325. RowDown and NextBlock may pass the end, as 96 to 112 in 100 bytes. BlockDown stays
// put when the next block would not start before the end, so 0 stays 0 in 320 bytes but becomes
// 320 in 321.
TEST(ViewKeymap, MovesCountFromTheStartOfTheFile) {
  using A = ViewAction;
  struct Case {
    A action;
    int64_t p;
    int64_t size;
    int64_t moved;
  };
  const Case cases[] = {
      {A::RowUp, 0, 1000, 0},
      {A::RowUp, 5, 1000, 0},
      {A::RowUp, 17, 1000, 16},
      {A::RowUp, 16, 1000, 0},
      {A::BlockUp, 0, 1000, 0},
      {A::BlockUp, 321, 1000, 320},
      {A::BlockUp, 320, 1000, 0},
      {A::RowDown, 5, 1000, 16},
      {A::RowDown, 96, 100, 112},
      {A::RowDown, 100, 1000, 112},
      {A::BlockDown, 0, 1000, 320},
      {A::BlockDown, 320, 1000, 640},
      {A::BlockDown, 640, 1000, 960},
      {A::BlockDown, 960, 1000, 960},
      {A::BlockDown, 100, 1000, 320},
      {A::BlockDown, 0, 320, 0},
      {A::BlockDown, 0, 321, 320},
      {A::BlockEnd, 0, 1000, 960},
      {A::BlockEnd, 0, 960, 960},
      {A::BlockEnd, 0, 200, 0},
      {A::BlockEnd, 0, 320, 320},
      {A::NextBlock, 960, 1000, 1280},
      {A::NextBlock, 5, 1000, 325},
      {A::Start, 640, 1000, 0},
      {A::BlockEnd, 0, 5'368'709'120, 5'368'709'120},
      {A::BlockUp, 5'368'709'120, 5'368'709'120, 5'368'708'800},
      {A::BlockDown, 4'294'967'000, 5'368'709'120, 4'294'967'040},
      // At the largest offset the moves are held there, never wrapped round
      // to negative offsets (the bound then pulls them into the file).
      {A::BlockDown, INT64_MAX - 10, INT64_MAX, INT64_MAX - 10},
      {A::RowDown, INT64_MAX - 10, INT64_MAX, (INT64_MAX / 16) * 16},
      {A::NextBlock, INT64_MAX - 10, INT64_MAX, INT64_MAX},
  };
  for (const Case& c : cases) {
    // None of the expected offsets is negative, so -1 shows up a result that was not written.
    int64_t moved = -1;
    EXPECT_TRUE(movePosition(c.action, c.p, c.size, moved));
    EXPECT_EQ(moved, c.moved) << static_cast<int>(c.action) << " at " << c.p << " of " << c.size;
  }
  int64_t moved = 0;
  // False tells the caller that the action is no move.
  EXPECT_FALSE(movePosition(A::GoTo, 0, 1000, moved));
  EXPECT_FALSE(movePosition(A::Done, 0, 1000, moved));
}

}  // namespace
}  // namespace tavo::viewer

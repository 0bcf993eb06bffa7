// The Edit command driven by keys through the headless host: the cursor
// moves and the view's scrolling on real files, typing on both sides with
// the colours of the cursor byte and of typed bytes, and the write-back
// question.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "edit_fixture.h"
#include "editor/edit_keys.h"
#include "editor/editor.h"
#include "search/search.h"
#include "setup/file_state.h"
#include "terminal/keys.h"
#include "viewer/viewer.h"

namespace tavo::editor::test {
namespace {

struct EditCommand : EditFixture {
  // The cursor and the position at each key read, the last one at F10.
  std::vector<std::pair<int, int64_t>> places() const {
    std::vector<std::pair<int, int64_t>> v;
    for (const Shot& s : shots) v.emplace_back(s.cursor, s.position);
    return v;
  }
};

TEST_F(EditCommand, CursorKeysMoveTheCursorAndScrollTheView) {
  struct Case {
    size_t size;
    int64_t start;
    const char* keys;  // followed by F10
    std::vector<std::pair<int, int64_t>> seen;
    int beeps;
  };
  const Case cases[] = {
      // End on a 100-byte file: byte 319, turned into 99 with a beep.
      {100, 0, "<End>", {{0, 0}, {99, 0}}, 1},
      // Up on the first row at 0 stays; at 320 the view moves back a row.
      {1000, 0, "<Right><Right><Up>", {{0, 0}, {1, 0}, {2, 0}, {2, 0}}, 0},
      {1000, 320, "<Right><Up>", {{0, 320}, {1, 320}, {1, 304}}, 0},
      // Down on the last row moves the view on by one row.
      {1000, 0, "<End><Down>", {{0, 0}, {319, 0}, {319, 16}}, 0},
      // Ctrl+End in 640 bytes: the last row, the cursor on byte 639.
      {640, 0, "<C-End>", {{0, 0}, {15, 624}}, 0},
      {1000, 0, "<C-End>", {{0, 0}, {39, 960}}, 0},
      {1000, 640, "<Right><C-Home>", {{0, 640}, {1, 640}, {0, 0}}, 0},
      {1000, 0, "<Right><Right><Home>", {{0, 0}, {1, 0}, {2, 0}, {0, 0}}, 0},
      {1000, 0, "<Down><Down><Left>", {{0, 0}, {16, 0}, {32, 0}, {31, 0}}, 0},
      // Left on the first byte of a block goes to the byte before it.
      {1000, 320, "<Left>", {{0, 320}, {15, 304}}, 0},
      {1000,
       0,
       "<Right><PgDn><PgDn><PgDn><PgDn>",
       {{0, 0}, {1, 0}, {0, 320}, {0, 640}, {0, 960}, {0, 960}},
       0},
      {1000, 700, "<PgUp><PgUp><PgUp>", {{0, 700}, {0, 640}, {0, 320}, {0, 0}}, 0},
      // Right on the last byte moves onto the place after it; Right there
      // beeps and stays, Left goes back onto the last byte.
      {20, 0, "<End><Right><Right><Left>", {{0, 0}, {19, 0}, {20, 0}, {20, 0}, {19, 0}}, 2},
      // Down and End stop on the last byte, also from the place after it.
      {20,
       0,
       "<Right><Right><Right><Right><Down>",
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {19, 0}},
       1},
      {20, 0, "<End><Right><End>", {{0, 0}, {19, 0}, {20, 0}, {19, 0}}, 2},
      {20, 0, "<End><Right><Up><Down>", {{0, 0}, {19, 0}, {20, 0}, {4, 0}, {19, 0}}, 2},
      // After the last byte of a block the view moves on a row.
      {320, 0, "<End><Right>", {{0, 0}, {319, 0}, {304, 16}}, 0},
      // The side switch keeps the cursor after the last byte.
      {20, 0, "<End><Right><F2><F2>", {{0, 0}, {19, 0}, {20, 0}, {20, 0}, {20, 0}}, 1},
      // The side switch keeps the place.
      {1000, 0, "<Right><F2><Right>", {{0, 0}, {1, 0}, {1, 0}, {2, 0}}, 0},
      // Keys without an action change nothing.
      {1000, 0, "<A-q><A-z><C-Ins>", {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, 0},
      // An empty file has no byte to move onto and nothing to beep about.
      {0, 0, "<Right><End><Down>", {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, 0},
  };
  for (const Case& c : cases) {
    open(std::string(c.size, 'x'), c.start);
    const int beeps = t.host.beeps();
    edit(std::string(c.keys) + "<F10>");
    EXPECT_EQ(places(), c.seen) << c.size << " from " << c.start << ": " << c.keys;
    EXPECT_EQ(t.host.beeps() - beeps, c.beeps) << c.keys;
    EXPECT_FALSE(viewer::viewWindow().isOpen);
  }
}

// Near the largest offset the cursor's moves never wrap the position round.
TEST(EditMoves, HeldAtTheLargestOffset) {
  const int64_t size = INT64_MAX;
  EditPlace p{0, (INT64_MAX / 320) * 320, false, false};
  EXPECT_TRUE(moveCursor(EditAction::PageDown, p, size));
  EXPECT_EQ(p.position, (INT64_MAX / 320) * 320) << "no next block";
  p = {319, INT64_MAX - 8, false, false};
  EXPECT_TRUE(moveCursor(EditAction::Down, p, size));
  keepInFile(p, size);
  EXPECT_GE(p.position, 0);
  EXPECT_LE(p.position, size);
  EXPECT_LT(p.cursor, size - p.position);
}

TEST_F(EditCommand, TheViewShowsTheRowsTheCursorMovedTo) {
  open(std::string(640, 'x'));
  edit("<C-End><F10>");
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(shots[1].text(4, 3, 10), "    624 ");
  // The cursor's three cells in the search form's bar colour.
  const uint8_t cursorColour = barColourOf(6);
  EXPECT_EQ(shots[1].cell(12 + 3 * 15, 4).attr, cursorColour);
  EXPECT_EQ(shots[1].cell(13 + 3 * 15, 4).attr, cursorColour);
  EXPECT_EQ(shots[1].cell(61 + 15, 4).attr, cursorColour);
  EXPECT_NE(shots[1].cell(12, 4).attr, cursorColour) << "other bytes keep the view's colour";
}

TEST_F(EditCommand, GoToBeyondTheEndShowsTheLastRow) {
  open(std::string(1000, 'x'));
  edit("<F3>5000<Ret><F10>");
  EXPECT_EQ(setup::fileState().position, 992);
  EXPECT_EQ(shots.back().cursor, 0);
  open(std::string(640, 'x'));
  edit("<F3>640<Ret><F10>");
  EXPECT_EQ(setup::fileState().position, 624) << "a position at the end shows the last row";
  EXPECT_EQ(shots.back().cursor, 15);
}

TEST_F(EditCommand, HexDigitsOverwriteTheByteOneDigitAtATime) {
  open(std::string(32, '\0'));
  const uint8_t cursorColour = barColourOf(6);
  edit("41<F10>w");
  const uint8_t typed = static_cast<uint8_t>(viewer::viewWindow().barColor);
  ASSERT_NE(typed, cursorColour);
  ASSERT_EQ(shots.size(), 4u);
  // After the 4 the byte is already 40h: the digit and the glyph of 40h,
  // and the hardware cursor on the low digit.
  const Shot& afterHigh = shots[1];
  EXPECT_EQ(afterHigh.text(4, 12, 13), "40");
  EXPECT_EQ(afterHigh.cell(61, 4).ch, 0x40);
  EXPECT_EQ(afterHigh.cell(12, 4).attr, cursorColour);
  EXPECT_EQ(afterHigh.cursor, 0) << "the cursor waits for the low digit";
  // After the 1: 41h in the typed colour, the cursor on the next byte.
  const Shot& afterLow = shots[2];
  EXPECT_EQ(afterLow.text(4, 12, 13), "41");
  EXPECT_EQ(afterLow.cell(61, 4).ch, 'A');
  for (int column : {12, 13, 61}) EXPECT_EQ(afterLow.cell(column, 4).attr, typed) << column;
  EXPECT_EQ(afterLow.cursor, 1);
  EXPECT_EQ(afterLow.cell(15, 4).attr, cursorColour);
  EXPECT_TRUE(shots[3].shows(QUESTION));
  EXPECT_EQ(content(), "A" + std::string(31, '\0'));
  EXPECT_FALSE(blockModified());
}

TEST_F(EditCommand, HexSideTakesDigitsOfEitherCaseAndBeepsAtOthers) {
  open(std::string(4, '\0'));
  const int beeps = t.host.beeps();
  edit("aBg-Cd<F10>w");
  EXPECT_EQ(t.host.beeps() - beeps, 2) << "g and - beep";
  EXPECT_EQ(content(), std::string("\xAB\xCD\0\0", 4));
}

TEST_F(EditCommand, ASCIISideStoresEveryCharacterCode) {
  open(std::string(8, '.'));
  edit("<F2>A<Ret><BS><Tab><Esc>z<F10>w");
  EXPECT_EQ(content(), std::string("A\r\b\t\x1Bz..", 8));
  // The hexadecimal digits of a typed character are shown too.
  const Shot& afterA = shots[2];
  EXPECT_EQ(afterA.text(4, 12, 13), "41");
  EXPECT_EQ(afterA.cell(61, 4).ch, 'A');
}

TEST_F(EditCommand, TypingAtByte319MovesTheViewOnARowAfterAskingToWrite) {
  open(std::string(1000, 'x'));
  edit(
      "<F2><End>A"
      "w<F10>");
  ASSERT_GE(shots.size(), 4u);
  EXPECT_TRUE(shots[3].shows(QUESTION)) << "leaving the block asks first";
  EXPECT_EQ(shots.back().position, 16);
  EXPECT_EQ(shots.back().cursor, 304) << "on byte 320, the one after the typed byte";
  std::string expected(1000, 'x');
  expected[319] = 'A';
  EXPECT_EQ(content(), expected);
}

TEST_F(EditCommand, WriteItWritesTheBlockAndIgnoreLeavesTheFile) {
  struct Case {
    const char* keys;
    bool written;
  };
  const Case cases[] = {
      {"ff<PgDn>w<F10>", true},
      {"ff<PgDn>W<F10>", true},
      {"ff<PgDn>i<F10>", false},
      {"ff<PgDn><Esc><F10>", false},
      {"ff<F10><Down><Ret>", true},
      {"ff<F10>i", false},
      // Searching and GoTo leave the block too.
      {"ff<F3>w<Ret><F10>", true},
  };
  for (const Case& c : cases) {
    const std::string before = numbered(1000);
    open(before);
    edit(c.keys);
    std::string expected = before;
    if (c.written) expected[0] = '\xFF';
    EXPECT_EQ(content(), expected) << c.keys;
    EXPECT_NE(lastShowing(QUESTION), nullptr) << c.keys;
  }
}

// Alt with a letter of the bar ends Edit like F10, the write-back question
// first, and hands the key to the bar; Esc alone is a byte on the
// character side.
TEST_F(EditCommand, AltWithABarLetterLeavesAfterTheQuestion) {
  struct Case {
    const char* keys;
    int result;
    bool asked;       // the write-back question came
    char firstByte;   // the file's first byte afterwards
  };
  const char unchanged = numbered(100)[0];
  const Case cases[] = {
      {"ff<A-u>w", terminal::SCAN_ALT_U * 256, true, '\xFF'},
      {"ff<A-e>i", terminal::SCAN_ALT_E * 256, true, unchanged},
      {"<A-v>", terminal::SCAN_ALT_V * 256, false, unchanged},
      {"<F2><Esc><A-p>w", terminal::SCAN_ALT_P * 256, true, '\x1B'},
      {"ff<A-x>w", terminal::SCAN_ALT_X * 256, true, '\xFF'},
      // Alt with a letter that is not the bar's does nothing.
      {"<A-q>ff<F10>w", 0, true, '\xFF'},
  };
  for (const Case& c : cases) {
    const std::string before = numbered(100);
    open(before);
    edit(c.keys);
    EXPECT_EQ(result, c.result) << c.keys;
    std::string expected = before;
    expected[0] = c.firstByte;
    EXPECT_EQ(content(), expected) << c.keys;
    EXPECT_EQ(lastShowing(QUESTION) != nullptr, c.asked) << c.keys;
  }
}

TEST_F(EditCommand, TheQuestionStartsOnTheAnswerGivenLast) {
  const std::string before = numbered(100);
  open(before);
  // The first time Enter takes "Ignore changes"; after "Write it" it
  // takes "Write it".
  edit("ff<F10><Ret>");
  EXPECT_EQ(content(), before);
  edit("ff<F10>w");
  edit("<Right>00<F10><Ret>");
  std::string expected = before;
  expected[0] = '\xFF';
  expected[1] = '\0';
  EXPECT_EQ(content(), expected);
}

TEST_F(EditCommand, WritingTheShortLastBlockKeepsTheFileSize) {
  const std::string before = numbered(400);
  open(before);
  edit("<PgDn><End>12<F10>w");
  std::string expected = before;
  expected[399] = '\x12';
  EXPECT_EQ(content(), expected);
  EXPECT_EQ(setup::fileState().fileSize, 400);
}

TEST_F(EditCommand, AChangedBlockIsAskedAboutBeforeFindNextMoves) {
  open("..ab......ab....");
  search::setSearchFromHere();
  t.host.type("<F4>ab<F5>");
  search::searchSetup();
  ASSERT_EQ(setup::fileState().position, 2);
  setup::fileState().position = 0;
  edit("ee<F5>w<F10>");
  EXPECT_EQ(content(), "\xEE.ab......ab....");
  // The question was shown before the search moved on.
  const Shot* asked = lastShowing(QUESTION);
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->position, 0);
  EXPECT_GT(shots.back().position, 0);
}

TEST_F(EditCommand, AnEmptyFileRefusesTypedBytes) {
  open("");
  // Each refusal is a message box that takes a key.
  edit("4<Space><F2>x<Space><F10>");
  EXPECT_NE(lastShowing(" There is no byte here to change. "), nullptr);
  EXPECT_EQ(content(), "");
  EXPECT_FALSE(blockModified());
}

// After the last byte the cursor stands on the empty cells of the next
// byte; a byte typed there is refused with a message and the file keeps its
// bytes.
TEST_F(EditCommand, AfterTheLastByteTypingIsRefused) {
  const std::string before = numbered(20);
  open(before);
  const uint8_t cursorColour = barColourOf(6);
  edit("<End><Right>4<Space><F2>x<Space><F10>");
  ASSERT_GE(shots.size(), 3u);
  const Shot& after = shots[2];
  EXPECT_EQ(after.cursor, 20);
  EXPECT_EQ(after.text(5, 12, 26), "D7 E4 F1 FE\xB3   ") << "bytes 16-19, then none";
  EXPECT_EQ(after.text(5, 61, 65), "\xD7\xE4\xF1\xFE ");
  for (int column : {24, 25, 65}) EXPECT_EQ(after.cell(column, 5).attr, cursorColour) << column;
  EXPECT_NE(after.cell(21, 5).attr, cursorColour) << "the last byte is not the cursor's";
  EXPECT_NE(lastShowing(" There is no byte here to change. "), nullptr);
  EXPECT_EQ(shots.back().cursor, 20) << "the refusal leaves the cursor where it was";
  EXPECT_EQ(content(), before);
  EXPECT_FALSE(blockModified());
}

TEST_F(EditCommand, TheKeyTableHasOneEntryPerKey) {
  for (const EditKey& a : editKeymap()) {
    EXPECT_EQ(findEditKey(a.scan), &a);
  }
  ASSERT_NE(findEditKey(terminal::SCAN_F8), nullptr);
  EXPECT_EQ(findEditKey(terminal::SCAN_F8)->action, EditAction::Undo);
  EXPECT_EQ(findEditKey(terminal::SCAN_F9)->action, EditAction::Redo);
  EXPECT_EQ(findEditKey(terminal::SCAN_F2 - 1), nullptr) << "F1 is not in the table";
  EXPECT_EQ(findEditKey(terminal::SCAN_F1), nullptr) << "F1 is the key reader's";
}

}  // namespace
}  // namespace tavo::editor::test

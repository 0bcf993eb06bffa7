// The View command driven by keys through the headless host: every key of
// its table, the bounding of the position, GoTo, the results handed back,
// and a 5 GiB sparse file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "screen/help_pages.h"
#include "screen/hints.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "search/search.h"
#include "search/state.h"
#include "setup/file_state.h"
#include "support/viewer_rig.h"
#include "viewer/state.h"
#include "viewer/viewer.h"

namespace tavo::viewer {
namespace {

using test::ViewerRig;

// Drives viewCommand as a user would: the keys are queued first, then the command runs until one
// of them ends it. What happens in between can only be watched from the host's onReadKey hook.
// Tests that need more than the position put their own hook in place of the one set here, and then
// positions stays empty.
struct ViewCommand : ::testing::Test {
  ViewerRig t;
  // The current position each time View waited for a key.
  std::vector<int64_t> positions;

  void SetUp() override {
    // Called before the key takes effect, so the first entry is the starting position and each
    // later one is the result of the key before it.
    t.host.onReadKey = [this] { positions.push_back(setup::fileState().position); };
  }
  // Runs View once on these keys and returns its result. The last key must be one that ends View.
  // A key left over means that View ended too early.
  int run(const std::string& keys) {
    positions.clear();
    t.host.type(keys);
    int result = viewCommand();
    EXPECT_EQ(t.host.keysLeft(), 0u) << keys;
    return result;
  }
};

// Each key's move is followed by the bound. Down from 96 in 100 bytes goes to 112 and comes back
// to 96, and Enter from 960 in 1000 goes to 1280 and comes back to 992. PgDn at 960 does not move
// at all.
TEST_F(ViewCommand, KeysMoveThePositionAndTheBoundPullsItBack) {
  struct Case {
    size_t size;
    int64_t start;
    const char* keys;  // followed by Esc
    // One position for each key in keys and one more for the closing Esc, so six keys without
    // effect give seven entries.
    std::vector<int64_t> seen;
  };
  const Case cases[] = {
      {1000, 0, "<Up>", {0, 0}},
      {1000, 5, "<Up>", {5, 0}},
      {1000, 17, "<Up>", {17, 16}},
      {1000, 0, "<PgUp>", {0, 0}},
      {1000, 321, "<PgUp>", {321, 320}},
      {1000, 320, "<PgUp>", {320, 0}},
      {1000, 5, "<Down>", {5, 16}},
      {100, 96, "<Down>", {96, 96}},
      {1000, 0, "<PgDn><PgDn><PgDn><PgDn>", {0, 320, 640, 960, 960}},
      {1000, 100, "<Down><PgDn>", {100, 112, 320}},
      {1000, 0, "<End>", {0, 960}},
      {960, 0, "<End>", {0, 960}},
      {200, 100, "<End>", {100, 0}},
      {1000, 960, "<Ret>", {960, 992}},
      {1000, 5, "<Ret><Ret>", {5, 325, 645}},
      {1000, 640, "<Home>", {640, 0}},
      {1000, 640, "v<F2><F7><Ins><Del><Space>", {640, 640, 640, 640, 640, 640, 640}},
  };
  for (const Case& c : cases) {
    t.openFile(std::string(c.size, 'x'));
    setup::fileState().position = c.start;
    EXPECT_EQ(run(std::string(c.keys) + "<Esc>"), VIEW_DONE) << c.keys;
    EXPECT_EQ(positions, c.seen) << c.size << " from " << c.start << ": " << c.keys;
    EXPECT_EQ(setup::fileState().position, c.seen.back()) << "stays where View left it";
  }
}

// F4 sets up a search (F5 in the form finds at once), F5 finds the next
// occurrence after the position, F6 counts and puts the position at 0.
TEST_F(ViewCommand, SearchKeysFindAndCount) {
  std::string bytes(1000, 'x');
  bytes.replace(100, 3, "abc");
  bytes.replace(700, 3, "abc");
  t.openFile(bytes);
  // Between the two occurrences, so a find that goes forward must reach 700 and not 100.
  setup::fileState().position = 640;
  EXPECT_EQ(run("<F4>abc<F5><Esc>"), VIEW_DONE);
  EXPECT_EQ(setup::fileState().position, 700);
  EXPECT_EQ(search::searchString(), "abc");
  setup::fileState().position = 0;
  // The search string is kept from the run before, so F5 works without the form.
  EXPECT_EQ(run("<F5><Esc>"), VIEW_DONE);
  EXPECT_EQ(setup::fileState().position, 100) << "the next occurrence after 0";
  EXPECT_EQ(run("<F6> <Esc>"), VIEW_DONE);
  EXPECT_EQ(setup::fileState().position, 0);
  EXPECT_FALSE(viewWindow().isOpen);
}

TEST_F(ViewCommand, EndingKeysAndTheirResults) {
  struct Case {
    const char* keys;
    int result;
  };
  const Case cases[] = {{"<Esc>", 0}, {"<F10>", 0},    {"<Left>", 85}, {"U", 85},
                        {"u", 85},    {"<Right>", 69}, {"E", 69},      {"e", 69},
                        {"P", 80},    {"p", 80},       {"X", 88},      {"x", 88},
                        // Alt with a letter of the bar opens that command.
                        {"<A-u>", 85}, {"<A-v>", 86},  {"<A-e>", 69},  {"<A-p>", 80},
                        {"<A-x>", 88}};
  // One file serves all the keys, while each run opens and closes the window itself.
  t.openFile(std::string(1000, 'x'));
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.keys), c.result) << c.keys;
    EXPECT_FALSE(viewWindow().isOpen) << c.keys;
    EXPECT_EQ(screen::pleaseWait(), -1) << c.keys;
  }
}

// Home sets the flag, and so does a negative GoTo, the case that boundPosition reports as true.
// Reaching 0 by another way does not: neither Up from 5 nor GoTo with "abc", which counts as 0,
// touches it.
TEST_F(ViewCommand, TheSearchFlagIsSetWhenThePositionGoesToTheStart) {
  struct Case {
    int64_t start;
    const char* keys;
    bool flag;
  };
  const Case cases[] = {{640, "<Home><Esc>", true},
                        {640, "<F3>-7<Ret><Esc>", true},
                        {640, "<F3><C-End><Ret><Esc>", false},
                        {640, "<Up><Esc>", false},
                        {5, "<Up><Esc>", false},
                        {640, "<F3>abc<Ret><Esc>", false}};
  for (const Case& c : cases) {
    t.openFile(std::string(1000, 'x'));
    // Cleared for each case, since a flag set by the case before would otherwise still be there.
    search::state().searchFromHere = false;
    setup::fileState().position = c.start;
    run(c.keys);
    EXPECT_EQ(search::searchFromHere(), c.flag) << c.keys;
  }
}

// Enter takes the number at the start of the field: blanks before it are skipped, "12ab" counts as
// 12 and text without a number as 0. The result is bounded like any move, so 1280 becomes 992, but
// it is not rounded to a row, so 100 stays 100. Esc, F2 and Up leave the field and keep the old
// position. The Esc added to each case then ends View.
TEST_F(ViewCommand, GoTo) {
  struct Case {
    int64_t start;
    const char* typed;  // over the current position's digits
    int64_t after;
  };
  const Case cases[] = {
      {0, "<C-End>640<Ret>", 640},  {320, "<C-End>-7<Ret>", 0},    {320, "<C-End>12ab<Ret>", 12},
      {320, "<C-End>abc<Ret>", 0},  {320, "<C-End>640<Esc>", 320}, {0, "<C-End>1280<Ret>", 992},
      {0, "<C-End>100<Ret>", 100},  {0, "<C-End>  77<Ret>", 77},   {320, "<C-End>640<F2>", 320},
      {320, "<C-End>640<Up>", 320}, {320, "5<Ret>", 520},          {0, "<C-End>1000<Ret>", 1000},
  };
  for (const Case& c : cases) {
    t.openFile(std::string(1000, 'x'));
    setup::fileState().position = c.start;
    run(std::string("<F3>") + c.typed + "<Esc>");
    EXPECT_EQ(setup::fileState().position, c.after) << c.typed;
  }
}

TEST_F(ViewCommand, GoToEditsTheOffsetInPlace) {
  t.openFile(std::string(1000, 'x'));
  setup::fileState().position = 640;
  std::string field;
  std::string hints;
  int helpScreen = -1;
  int seenPage = -1;
  // The keys are read in the order F3 by View, 1 and Enter by the field, Esc by View. The empty
  // strings tell the steps apart: at the first read field is still empty, at the second hints is.
  // From then on only field changes, so it ends with what stands there when Esc is read.
  t.host.onReadKey = [&] {
    if (field.empty()) {
      seenPage = screen::helpPage();
    } else if (hints.empty()) {
      hints = t.text(25, 1, 79);
      helpScreen = screen::helpScreen();
    }
    field = t.text(4, 3, 10);
  };
  // The 1 replaces the first digit of 640, which makes 140.
  t.host.type("<F3>1<Ret><Esc>");
  viewCommand();
  EXPECT_EQ(seenPage, screen::HELP_VIEW);
  EXPECT_EQ(helpScreen, screen::HELP_SCREEN_GOTO);
  // Draws the expected hints with the same function, so the test does not repeat their text.
  screen::showKeyHints(screen::HINT_FIELD);
  EXPECT_EQ(hints, t.text(25, 1, 79));
  // After GoTo 140 the view shows the block there, with help screen 0.
  EXPECT_EQ(setup::fileState().position, 140);
  EXPECT_EQ(field, "    140 ");
  EXPECT_EQ(screen::helpScreen(), screen::HELP_SCREEN_VIEW);
}

TEST_F(ViewCommand, WindowHintsAndMarkerWhileViewing) {
  t.openFile(std::string(3200, 'x'));
  // Fills the screen with dots, so that the last checks can tell whether the cells under the
  // window came back.
  t.clear('.', 0x07);
  std::string hints;
  std::vector<int> markerRows;
  // Adds each marker it finds. Three entries for three keys therefore also mean that there was
  // just one marker at a time and that the old one was removed.
  t.host.onReadKey = [&] {
    hints = t.text(25, 1, 79);
    for (int row = 4; row <= 23; ++row) {
      if (t.ch(78, row) == 0x04) markerRows.push_back(row);
    }
  };
  t.host.type("<PgDn><End><Esc>");
  viewCommand();
  // 0: (320 x 19 / 3200) = 1.9; 320: 3.8; 2880: 19.
  EXPECT_EQ(markerRows, (std::vector<int>{5, 7, 23}));
  screen::showKeyHints(
      "F1-Help F3-GoTo F4-SetSrch F5-Srch F6-SrchCnt F10/ESC-Done \x11\xD9\x12HomeEndPupPdn");
  EXPECT_EQ(hints, t.text(25, 1, 79));
  // The text passed to showKeyHints has "F3-GoTo". On the screen the hyphen appears as the
  // character 10h.
  EXPECT_NE(hints.find("F3\x10GoTo"), std::string::npos) << hints;
  // The screen under the window is back.
  EXPECT_EQ(t.text(12, 1, 80), std::string(80, '.'));
  EXPECT_EQ(t.text(24, 2, 79), std::string(78, '.'));
}

// With size 0 the bound brings each move back to 0, so all five waits find the marker in the top
// row. X is the fifth key and ends View.
TEST_F(ViewCommand, WithNoFileEveryBlockIsEmptyAndTheKeysStillWork) {
  std::vector<int> markerRows;
  t.host.onReadKey = [&] {
    for (int row = 4; row <= 23; ++row) {
      if (t.ch(78, row) == 0x04) markerRows.push_back(row);
    }
    EXPECT_EQ(t.text(10, 3, 77), std::string(75, ' '));
  };
  t.host.type("<PgDn><Down><End><Ret>X");
  EXPECT_EQ(viewCommand(), VIEW_TO_EXIT);
  EXPECT_EQ(markerRows, std::vector<int>(5, 4));
  EXPECT_EQ(setup::fileState().position, 0);
}

// A 5 GiB file with nothing but its last 16 bytes written.
constexpr int64_t FIVE_GIB = int64_t{5} << 30;

// ftruncate sets the size without writing any data, so the gap takes up hardly any disk space on a
// file system with sparse files, and it reads as zeros. The text fills the last 16 bytes exactly,
// so writing it does not change the size. Called again in the same test, it uses the same file
// once more.
void makeFiveGibFile(ViewerRig& t) {
  const std::string path = t.dir.str() + "/BIG.BIN";
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, FIVE_GIB), 0);
  ASSERT_EQ(::pwrite(fd, "TAVO-REX at END!", 16, FIVE_GIB - 16), 16);
  ::close(fd);
  t.openExisting("BIG.BIN");
}

// Eight columns are on the screen, and the field scrolls when the text is longer. A '+' in column
// 10 marks such a field. 5368709120 has ten digits, so with a sign and a blank the field holds
// twelve: " +5368709000" fills it and its last seven characters show. Numbers behind the end are
// bounded as usual, so 1234567 in 1000 bytes becomes 992.
TEST_F(ViewCommand, TheGoToFieldScrollsForOffsetsLongerThanSevenDigits) {
  struct Case {
    bool big;
    const char* typed;
    std::string field;  // row 4, columns 3-10, before Enter
    int64_t after;
  };
  const Case cases[] = {
      {false, "<C-End>1234567", "1234567 ", 992},
      // The field holds a sign and a blank besides the size's digits: the
      // cursor stands on a free place after the last digit.
      {true, "<C-End>5000000000", "000000\xFA+", 5'000'000'000},
      {true, "<C-End>5368709120", "709120\xFA+", FIVE_GIB},
      {true, "<C-End>9999999999", "999999\xFA+", FIVE_GIB},
      {true, "<C-End> +5368709000", "8709000+", 5'368'709'000},
  };
  for (const Case& c : cases) {
    if (c.big) {
      makeFiveGibFile(t);
    } else {
      t.openFile(std::string(1000, 'x'));
    }
    std::string field;
    // The hook refers to the field of this round, so it is set again in each one. It overwrites
    // field at every key the GoTo field waits for, and the last time is just before Enter is read.
    t.host.onReadKey = [&] {
      if (screen::helpScreen() == screen::HELP_SCREEN_GOTO) field = t.text(4, 3, 10);
    };
    t.host.type(std::string("<F3>") + c.typed + "<Ret><Esc>");
    viewCommand();
    EXPECT_EQ(field, c.field) << c.typed;
    EXPECT_EQ(setup::fileState().position, c.after) << c.typed;
  }
}

// Offsets and sizes beyond 32 bits must pass through the keys, GoTo, the reads and the drawing
// without being cut. Only the eight-digit row offsets are shortened.
TEST_F(ViewCommand, AFiveGibSparseFile) {
  makeFiveGibFile(t);
  ASSERT_EQ(setup::fileState().fileSize, FIVE_GIB);

  struct Seen {
    int64_t position;
    std::string first;   // row 4, columns 3-10
    std::string last;    // row 23, columns 3-77
    std::string border;  // row 24, columns 54-76
    int marker;
  };
  std::vector<Seen> seen;
  t.host.onReadKey = [&] {
    // Only View's own key reads, not the GoTo field's.
    if (screen::helpScreen() != screen::HELP_SCREEN_VIEW) return;
    // The marker starts at 0, which is no row of the window and so means that none was found.
    Seen s{setup::fileState().position, t.text(4, 3, 10), t.rows(23, 23, 3, 77),
           t.rows(24, 24, 54, 76), 0};
    for (int row = 4; row <= 23; ++row) {
      if (t.ch(78, row) == 0x04) s.marker = row;
    }
    // An offset of eight digits or more reaches column 3. With a blank there, a wait at the same
    // position as the one before is not recorded again.
    if (t.ch(3, 4) != ' ' || seen.empty() || seen.back().position != s.position) seen.push_back(s);
  };
  t.host.type("<End><PgUp><F3><C-End>5000000000<Ret><Up><Home><Esc>");
  viewCommand();
  const std::string plain = "───────────────────────\n";
  // View itself reads six keys: End, PgUp, F3, Up, Home and Esc. Those typed into the GoTo field
  // are not counted.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].position, 0);
  EXPECT_EQ(seen[0].first, "      0 ");
  EXPECT_EQ(seen[0].border, plain);
  EXPECT_EQ(seen[0].marker, 4);
  // End: an empty block at the end of the file, its offset on the border.
  EXPECT_EQ(seen[1].position, FIVE_GIB);
  EXPECT_EQ(seen[1].first, "        ");
  EXPECT_EQ(seen[1].border, "─────────┤ 5368709120 ├\n");
  EXPECT_EQ(seen[1].marker, 23);
  // PgUp: the last block, rows with the last eight digits of their offset.
  EXPECT_EQ(seen[2].position, FIVE_GIB - 320);
  EXPECT_EQ(seen[2].first, "68708800");
  // This row starts at 5368708800 + 304 = 5368709104, where the 16 written bytes are.
  EXPECT_EQ(seen[2].last,
            "68709104│54 41 56 4F│2D 52 45 58│20 61 74 20│45 4E 44 21│ TAVO-REX at END! \n");
  EXPECT_EQ(seen[2].border, "─────────┤ 5368708800 ├\n");
  // GoTo 5000000000, then Up one row.
  EXPECT_EQ(seen[3].position, 5'000'000'000);
  EXPECT_EQ(seen[3].first, "00000000");
  EXPECT_EQ(seen[3].border, "─────────┤ 5000000000 ├\n");
  // 5000000000 is a multiple of 16, so Up goes back a whole row.
  EXPECT_EQ(seen[4].position, 4'999'999'984);
  EXPECT_EQ(seen[4].first, "99999984");
  // The last row starts at 4999999984 + 304 = 5000000288. Its bytes come from the unwritten part
  // of the file, and a zero byte is drawn as a blank.
  EXPECT_EQ(seen[4].last,
            "00000288│00 00 00 00│00 00 00 00│00 00 00 00│00 00 00 00│ "
            "                 \n");
  EXPECT_EQ(seen[4].border, "─────────┤ 4999999984 ├\n");
  // Home: back to the start, the border plain again.
  EXPECT_EQ(seen.back().position, 0);
  EXPECT_EQ(seen.back().border, plain);
}

}  // namespace
}  // namespace tavo::viewer

/*
 * Drives the help viewer with queued keys on a headless screen and compares what it drew with
 * exact cells. A hook that runs at each key read records the page, first line and counter shown
 * before that key takes effect, so a run of n keys inside the viewer leaves n records. The shared
 * run helper also checks that the viewer used up its keys and put back both the screen and the
 * help context. Hooks set by a test have to be in place before the recorder is added, as it wraps
 * the hook it finds.
 */
#include <gtest/gtest.h>

#include "help/help.h"
#include "help/state.h"
#include "help_rig.h"
#include "screen/help_pages.h"
#include "screen/hints.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "terminal/keys.h"

namespace tavo::help {
namespace {

using test::helpFile;
using test::helpPage;
using test::HelpRig;
using test::numbered;

// "F1-Help Index ◄┘/ESC-Exit Help [1↔9 A↔Z]-Help Page" as the hint line shows
// it: "►" after each key name, "│" after each entry, hard spaces kept.
const std::string HINTS_ONE_SCREEN =
    "F1\x10Help\xFFIndex\xB3\x11\xD9/ESC\x10"
    "Exit\xFFHelp\xB3[1\x1D"
    "9\xFF"
    "A\x1DZ]\x10Help\xFFPage\xB3";
// The closing bar is cut off and put back in front of the added keys, so the line is the
// one-screen line followed by "Pageup Pagedown Home End" and a bar.
const std::string HINTS_MORE =
    HINTS_ONE_SCREEN.substr(0, HINTS_ONE_SCREEN.size() - 1) + "\xB3Pageup Pagedown Home End\xB3";

// What the viewer showed when it read a key.
struct Seen {
  // Taken before the key acts: the first record shows the page as it was opened, and the effect of
  // key k is seen in record k + 1.
  int top = 0;
  char pageKey = 0;
  std::string firstLine;
  std::string counter;
};

struct Viewer : ::testing::Test {
  HelpRig t;
  std::vector<Seen> seen;

  // Records each key read by the viewer, after any watcher set before.
  void watch() {
    // The hook set earlier is copied into the capture and called first, so a test's own lists grow
    // in step with the records.
    t.host.onReadKey = [this, before = t.host.onReadKey] {
      if (before) before();
      const HelpState& s = state();
      // Keys read while the viewer's frame is closed, such as those returned by the key reader
      // itself, leave no record.
      if (!s.frame.isOpen) return;
      // Positions follow the frame's top. Column 16 of the title row holds the page key, the first
      // text row is one below the top, and the bottom border is at top + rows + 1: with a top of 2
      // and 20 rows that is row 23. The first line is read as nine columns, so expected texts are
      // padded to nine characters.
      int top = s.frame.top;
      seen.push_back({top, static_cast<char>(t.ch(16, top)), t.text(top + 1, 4, 12),
                      t.text(top + s.frame.rows + 1, 63, 76)});
    };
  }
  // Runs the viewer on a context with the keys; the screen must be as it
  // was once the viewer is left.
  void run(int page, int screen, const std::string& keys) {
    screen::setHelpContext(page);
    screen::setHelpScreen(screen);
    // The picture is taken before the viewer opens, for the comparison once it has closed.
    auto before = t.host.screen().cells;
    t.host.type(keys);
    watch();
    showHelp();
    // Fails when the viewer leaves early; the keys therefore have to end with one that closes it.
    EXPECT_EQ(t.host.keysLeft(), 0u);
    EXPECT_TRUE(t.host.screen().cells == before) << "the screen is put back\n" << t.dump();
    EXPECT_EQ(screen::helpPage(), page) << "the context is put back";
    EXPECT_EQ(screen::helpScreen(), screen);
  }
};

TEST_F(Viewer, PageOfFiveLines) {
  t.open(helpFile({helpPage("Index", {"index"}), helpPage("Five lines", numbered("Line", 5))}));
  ASSERT_TRUE(screen::helpAvailable());
  std::vector<std::string> rows;
  std::string hints;
  uint8_t titleAttr = 0, keyAttr = 0, textAttr = 0, fillAttr = 0, borderAttr = 0;
  // The only key is Esc, so the hook runs once and the seven rows are the frame's two borders and
  // five text rows.
  t.host.onReadKey = [&] {
    for (int r = 9; r <= 15; ++r) rows.push_back(t.text(r, 2, 78));
    hints = t.text(25, 1, 79);
    titleAttr = t.attr(5, 9);
    keyAttr = t.attr(75, 9);
    borderAttr = t.attr(76, 9);
    textAttr = t.attr(4, 10);
    fillAttr = t.attr(3, 10);
  };
  screen::setHelpContext(1);
  t.host.type("<Esc>");
  auto before = t.host.screen().cells;
  showHelp();
  const std::string blank76 = "\xB3" + std::string(75, ' ');
  // Builds columns 2 to 78: the border, a blank, the text from column 4 on and the bar's character
  // last.
  auto textRow = [&](const std::string& line, char bar) {
    std::string r = blank76;
    r.replace(2, line.size(), line);
    return r + bar;
  };
  ASSERT_EQ(rows.size(), 7u) << "the frame's top row is (20 - 5) / 2 + 2 = 9";
  EXPECT_EQ(rows[0],
            "\xD5\xCD\xB5 Help Page 1 \xCD\x10 Five lines" + std::string(45, ' ') + "\xC6\xCD\xB8");
  // With a single screen the thumb fills the bar, from the up arrow on the first row to the down
  // arrow on the last.
  EXPECT_EQ(rows[1], textRow("Line 1", '\x1E'));
  EXPECT_EQ(rows[2], textRow("Line 2", '\xB1'));
  EXPECT_EQ(rows[3], textRow("Line 3", '\xB1'));
  EXPECT_EQ(rows[4], textRow("Line 4", '\xB1'));
  EXPECT_EQ(rows[5], textRow("Line 5", '\x1F'));
  EXPECT_EQ(rows[6], "\xD4" + std::string(75, '\xCD') + "\xBE") << "no MORE counter";
  EXPECT_EQ(hints, HINTS_ONE_SCREEN + std::string(79 - HINTS_ONE_SCREEN.size(), ' '));
  // The messaGes colours 4Bh: the title stands out in the text window's bar
  // colour, the text in its item colour with the intensity bit inverted.
  EXPECT_EQ(titleAttr, 0xB4);
  EXPECT_EQ(keyAttr, 0xB4);
  EXPECT_EQ(borderAttr, 0x4F);
  // 4Bh with bit 08h turned over is 43h; the blank column to the left of the text keeps 4Bh.
  EXPECT_EQ(textAttr, 0x43);
  EXPECT_EQ(fillAttr, 0x4B);
  EXPECT_TRUE(t.host.screen().cells == before);
  EXPECT_EQ(t.host.beeps(), 0);
}

TEST_F(Viewer, PageOfFortyFiveLinesHasThreeScreens) {
  t.open(helpFile({helpPage("Index", {"index"}), helpPage("Long", numbered("Line", 45))}));
  std::vector<std::string> bars;
  // Collects the bar in column 78, rows 3 to 22, from top to bottom, once for each key.
  t.host.onReadKey = [&] {
    std::string b;
    for (int r = 3; r <= 22; ++r) b += static_cast<char>(t.ch(78, r));
    bars.push_back(b);
  };
  screen::setHelpContext(1);
  // 45 lines make screens of 20, 20 and 5 lines. Up has nowhere to go and beeps, two Downs reach
  // the third screen, and the third Down beeps. The five records are thus screens 1, 1, 2, 3 and
  // 3.
  run(1, 0, "<Up><Down><Down><Down><Esc>");
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].top, 2);
  EXPECT_EQ(seen[0].counter, "\xB5 MORE  1/3  \xC6");
  EXPECT_EQ(seen[0].firstLine, "Line 1   ");
  EXPECT_EQ(seen[2].counter, "\xB5 MORE  2/3  \xC6");
  EXPECT_EQ(seen[2].firstLine, "Line 21  ");
  EXPECT_EQ(seen[3].counter, "\xB5 MORE  3/3  \xC6");
  EXPECT_EQ(seen[3].firstLine, "Line 41  ");
  EXPECT_EQ(seen[4].counter, seen[3].counter);
  EXPECT_EQ(t.host.beeps(), 2) << "Up on the first screen, Down on the last";
  // The thumb: rows 0-6, 6-12 and 13-19 of the bar's twenty.
  const std::string thumb0 = "\x1E\xB1\xB1\xB1\xB1\xB1\x1F" + std::string(13, '\xB3');
  // The thumb is always seven rows here and starts at 20 * s / 3 rounded down: 0, 6 and 13 for
  // screens 0, 1 and 2.
  const std::string thumb1 =
      std::string(6, '\xB3') + "\x1E\xB1\xB1\xB1\xB1\xB1\x1F" + std::string(7, '\xB3');
  const std::string thumb2 = std::string(13, '\xB3') + "\x1E\xB1\xB1\xB1\xB1\xB1\x1F";
  EXPECT_EQ(bars[0], thumb0);
  EXPECT_EQ(bars[2], thumb1);
  EXPECT_EQ(bars[3], thumb2);
}

TEST_F(Viewer, FullHintsAndLastScreenRows) {
  t.open(helpFile({helpPage("Index", {"index"}), helpPage("Long", numbered("Line", 45))}));
  std::string hints, lastRows;
  // Only one key is read, so these hold the screen that was asked for, not a later one.
  t.host.onReadKey = [&] {
    hints = t.text(25, 1, 79);
    lastRows = t.rows(7, 9, 3, 12);
  };
  run(1, 2, "<Esc>");
  EXPECT_EQ(hints, HINTS_MORE + std::string(79 - HINTS_MORE.size(), ' '));
  EXPECT_EQ(lastRows,
            " Line 45  \n"
            "          \n"
            "          \n")
      << "the last screen's five lines, the rest of the frame blank";
}

TEST_F(Viewer, ScreenEndMarkEndsTheScreen) {
  t.open(helpFile({helpPage("Index", {"index"}),
                   helpPage("Marked", {"One", "Two", "Three\x14", "Four", "Five"})}));
  // The mark after "Three" cuts five lines into screens of three and two, although all five would
  // fit on one.
  run(1, 0, "<Down><Esc>");
  ASSERT_EQ(seen.size(), 2u);
  // Three lines: the frame's top row is (20 - 3) / 2 + 2.
  EXPECT_EQ(seen[0].top, 10);
  // The frame's height comes from the page's tallest screen, here the first with three lines.
  EXPECT_EQ(seen[0].firstLine, "One      ");
  EXPECT_EQ(seen[0].counter, "\xB5 MORE  1/2  \xC6");
  EXPECT_EQ(seen[1].firstLine, "Four     ");
}

TEST_F(Viewer, PointerGlyphAndLongTitle) {
  // The title is 57 T's and three pointer signs, 60 characters in all. Only 54 are shown, so the
  // signs are cut off and the title row holds T's alone.
  const std::string title(60, 'T');
  t.open(
      helpFile({helpPage("Index", {"index"}), helpPage(title.substr(0, 57) + ">>>", {"a > b"})}));
  std::string titleRow, line;
  t.host.onReadKey = [&] {
    // One line: the frame's top row is 11.
    titleRow = t.text(11, 4, 76);
    line = t.text(12, 4, 8);
  };
  run(1, 0, "<Esc>");
  // 54 characters of the title, then blanks up to "╞".
  EXPECT_EQ(titleRow, "\xB5 Help Page 1 \xCD\x10 " + std::string(54, 'T') + " \xC6");
  // In the text a ">" is drawn as the pointer glyph 10h.
  EXPECT_EQ(line, "a \x10 b");
}

TEST_F(Viewer, PageKeysBeyondTheLastPageOpenTheLast) {
  std::vector<std::string> pages;
  // Twelve pages are numbered 0 to 11. Z stands for page 35, which is past the end, so page 11
  // opens; its key is B, as A is 10.
  for (int p = 0; p < 12; ++p) pages.push_back(helpPage("Page " + std::to_string(p), {"text"}));
  t.open(helpFile(pages));
  run(2, 0, "Z<Esc>");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].pageKey, '2');
  EXPECT_EQ(seen[1].pageKey, 'B') << "page 11";
  EXPECT_EQ(t.host.beeps(), 0);
}

// Keys from screen 0 of page 1 (three screens) in a file of pages 0 to 2:
// the page and screen shown at the last key, and the beeps on the way.
struct KeyCase {
  // The closing Esc is added by the test, so the last record shows the state after all of these
  // keys.
  const char* keys;
  char page;
  const char* firstLine;
  int beeps;
};

class ViewerKeys : public Viewer, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ViewerKeys, MoveBetweenScreensAndPages) {
  t.open(helpFile({helpPage("Index", {"Index    "}), helpPage("Long", numbered("Line", 45)),
                   helpPage("Two", {"Second   "})}));
  run(1, 0, std::string(GetParam().keys) + "<Esc>");
  // Guards the calls of back() below, which need at least one record.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().pageKey, GetParam().page);
  EXPECT_EQ(seen.back().firstLine, GetParam().firstLine);
  EXPECT_EQ(t.host.beeps(), GetParam().beeps);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ViewerKeys,
    ::testing::Values(
        KeyCase{"", '1', "Line 1   ", 0}, KeyCase{"<End>", '1', "Line 41  ", 0},
        KeyCase{"<End><Home>", '1', "Line 1   ", 0}, KeyCase{"<PgDn>", '1', "Line 21  ", 0},
        KeyCase{"<PgDn><PgUp>", '1', "Line 1   ", 0}, KeyCase{"<End><Up>", '1', "Line 21  ", 0},
        KeyCase{"<PgUp>", '1', "Line 1   ", 1}, KeyCase{"<End><PgDn>", '1', "Line 41  ", 1},
        KeyCase{"2", '2', "Second   ", 0}, KeyCase{"9", '2', "Second   ", 0},
        KeyCase{"z", '2', "Second   ", 0}, KeyCase{"<F1>", '0', "Index    ", 0},
        KeyCase{"<PgDn>0", '0', "Index    ", 0}, KeyCase{"<PgDn>1", '1', "Line 21  ", 0},
        KeyCase{"2<PgDn>1", '1', "Line 1   ", 1}, KeyCase{"!", '1', "Line 1   ", 1},
        KeyCase{"<F5><Ins><Left>", '1', "Line 1   ", 0}));

TEST_F(Viewer, RequestedScreenBeyondTheLastShowsTheLast) {
  t.open(helpFile({helpPage("Index", {"index"}), helpPage("Long", numbered("Line", 45))}));
  // Screen 7 is shown as the last one, index 2, but run still expects the context to hold the 7
  // that was set.
  run(1, 7, "<Esc>");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].firstLine, "Line 41  ");
}

TEST_F(Viewer, EnterLeavesToo) {
  t.open(helpFile({helpPage("Index", {"index"}), helpPage("One", {"one"})}));
  run(1, 0, "<Ret>");
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(Viewer, F1InsideGoesToTheIndexAndTheContextComesBack) {
  std::vector<std::string> pages;
  for (int p = 0; p < 9; ++p) pages.push_back(helpPage("Page " + std::to_string(p), {"text"}));
  pages.push_back(helpPage("View", numbered("Line", 25)));
  t.open(helpFile(pages));
  // F1 through the key reader at the GoTo prompt: screen 1 of page 9.
  screen::setHelpContext(9);
  screen::setHelpScreen(1);
  // Two visits in one queue: F1 opens help, the inner F1 goes to the index, Esc leaves and x
  // reaches the caller; then F1, Esc and y. The key reader handles F1 itself and returns only x
  // and y.
  t.host.type("<F1><F1><Esc>x<F1><Esc>y");
  watch();
  EXPECT_EQ(screen::readKey(), 'x');
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].pageKey, '9');
  EXPECT_EQ(seen[0].firstLine, "Line 21  ");
  EXPECT_EQ(seen[1].pageKey, '0');
  EXPECT_EQ(screen::helpPage(), 9);
  EXPECT_EQ(screen::helpScreen(), 1);
  EXPECT_EQ(screen::readKey(), 'y');
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].pageKey, '9') << "the same page and screen as before";
  EXPECT_EQ(seen[2].firstLine, "Line 21  ");
  EXPECT_EQ(seen[2].counter, "\xB5 MORE  2/2  \xC6");
}

TEST_F(Viewer, NoHelpInThisPlace) {
  t.open(helpFile({helpPage("Index", {"index"})}));
  // With no help page for the place, F1 is swallowed: the next key returned is x, no viewer frame
  // opens and the screen stays as it was.
  screen::setHelpContext(screen::HELP_NONE);
  auto before = t.host.screen().cells;
  t.host.type("<F1>x");
  watch();
  EXPECT_EQ(screen::readKey(), 'x');
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(t.host.screen().cells == before);
}

TEST_F(Viewer, MissingHelpFile) {
  std::string message;
  // The text is copied only while the message box is open, so the later key reads in this test do
  // not overwrite it.
  t.host.onReadKey = [&] {
    const screen::MenuWindow& w = screen::messageBoxWindow();
    if (w.isOpen) message = t.text(w.top + 1, w.left + 1, w.left + w.width);
  };
  // Has to be queued before openHelpFile, which shows the message and waits for a key.
  t.host.type("<Ret>");
  help::setHelpFileSource(HelpSource::Path, t.dir.str() + "/none/TAVO-REX.HLP");
  openHelpFile();
  EXPECT_EQ(message, " Unable to locate this program's .HLP file - Help WILL NOT be available. ");
  EXPECT_FALSE(screen::helpAvailable());
  // F1 is silent and the hints leave out "F1-Help ".
  screen::setHelpContext(screen::HELP_MAIN_BAR);
  screen::showKeyHints(screen::HINT_MAIN_BAR);
  EXPECT_EQ(t.text(25, 1, 4), "ESC\x10");
  auto before = t.host.screen().cells;
  t.host.type("<F1>x");
  // F1 opens nothing when help is off, and the reader goes on to the next key.
  EXPECT_EQ(screen::readKey(), 'x');
  EXPECT_TRUE(t.host.screen().cells == before);
}

TEST_F(Viewer, FoundThroughTheCompanionSearch) {
  test::ChangeDir cd(t.dir.str());
  t.dir.write("TAVO-REX.HLP", helpFile({helpPage("Index", {"index"})}));
  // Comes after the change of directory, so that the starting directory recorded is the one
  // holding the help file.
  setup::recordStartingDirectory();
  help::setHelpFileSource(HelpSource::Search);
  openHelpFile();
  EXPECT_TRUE(screen::helpAvailable());
  EXPECT_EQ(state().path, t.dir.str() + "/TAVO-REX.HLP");
}

}  // namespace
}  // namespace tavo::help

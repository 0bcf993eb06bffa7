// How the program meets the terminal it is given: Alt keys sent with the
// meta bit, every way out leaving the picture above the prompt, terminals
// that cannot be used, padding, and a terminal too small for the picture.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/harness.h"
#include "e2e/tavo_screen.h"

namespace tavo::e2e {
namespace {

using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The title line in plain ASCII too, whatever the locale draws the frame
// glyphs with.
bool titleShown(const VirtualScreen& t) {
  return t.rowText(24).find("TAVO-REX Version") != std::string::npos;
}

// Alt-x as a byte with the meta bit (78h | 80h = F8h) opens the eXit menu
// where such a byte cannot be UTF-8: in a locale that is not UTF-8, and on
// a terminal whose entry says it sends meta (xterm's km flag) for the bytes
// that do not form UTF-8.
struct MetaCase {
  const char* name;
  Env env;
};

void PrintTo(const MetaCase& c, std::ostream* os) { *os << c.name; }

class MetaBit : public ::testing::TestWithParam<MetaCase> {};

TEST_P(MetaBit, AltXOpensTheExitMenu) {
  Options o;
  o.env = GetParam().env;
  Terminal t(o);
  ASSERT_TRUE(t.waitFor([&] { return titleShown(t); })) << t.dump();
  ASSERT_TRUE(waitUntilPolling(t)) << t.dump();
  t.send("\xf8");
  ASSERT_TRUE(t.waitFor([&] { return t.textAt(EXIT_MENU_ROW, EXIT_MENU_COLUMN, RETURN_TO_DOS); }))
      << t.dump();
  ASSERT_TRUE(waitUntilPolling(t)) << t.dump();
  t.send("\r");
  EXPECT_EQ(t.waitExit(), 0) << t.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Locales, MetaBit,
    ::testing::Values(MetaCase{"PlainCLocale", {{"LANG", "C"}, {"LC_ALL", "C"}}},
                      MetaCase{"PosixLocaleVt220", {{"LC_ALL", "POSIX"}, {"TERM", "vt220"}}},
                      MetaCase{"Utf8OnAMetaTerminal", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// On a terminal without an alternate screen (the Linux console) every way
// out leaves the whole picture where it stood: nothing scrolls, the key-hint
// row is cleared and the cursor waits at its start for the shell prompt.
struct WayOut {
  const char* name;
  int signal;  // 0: eXit, Return to DOS
};

void PrintTo(const WayOut& w, std::ostream* os) { *os << w.name; }

class WaysOut : public ::testing::TestWithParam<WayOut> {};

TEST_P(WaysOut, LeaveThePictureUnscrolledAboveThePrompt) {
  if (!terminfoHas("linux")) GTEST_SKIP() << "no terminfo entry for linux";
  Options o;
  o.env = {{"TERM", "linux"}};
  Terminal t(o);
  ASSERT_TRUE(waitForMainScreen(t)) << t.dump();
  std::vector<std::string> picture;
  for (int row = 1; row <= 25; ++row) picture.push_back(t.rowText(row));
  if (GetParam().signal == 0) {
    ASSERT_TRUE(waitUntilPolling(t)) << t.dump();
    t.send("x");
    ASSERT_TRUE(t.waitFor([&] { return exitMenuShown(t); })) << t.dump();
    ASSERT_TRUE(waitUntilPolling(t)) << t.dump();
    for (int row = 1; row <= 25; ++row) picture[row - 1] = t.rowText(row);
    t.send("\r");
    ASSERT_EQ(t.waitExit(), 0) << t.dump();
  } else {
    ::kill(t.pid(), GetParam().signal);
    ASSERT_EQ(t.waitExit(), 128 + GetParam().signal) << t.dump();
  }
  EXPECT_FALSE(t.alternateScreenUsed()) << t.dump();
  EXPECT_EQ(t.cursorRow(), 25) << t.dump();
  EXPECT_EQ(t.cursorColumn(), 1) << t.dump();
  EXPECT_TRUE(t.cursorVisible()) << t.dump();
  EXPECT_EQ(t.linesScrolledOff(), 0) << t.dump();
  EXPECT_EQ(t.rowText(25).find_first_not_of(' '), std::string::npos) << t.dump();
  EXPECT_TRUE(t.textAt(1, BANNER_COLUMN, BANNER)) << t.dump();
  EXPECT_TRUE(t.textAt(24, 2, TITLE_LINE)) << t.dump();
  // Rows 1 to 24 of the picture, unchanged (the logo may have moved on in
  // the moment before the key or signal, so its rows are left out).
  for (int row = 1; row <= 24; ++row) {
    if (row >= LOGO_FIRST_ROW && row <= LOGO_LAST_ROW) continue;
    EXPECT_EQ(t.rowText(row), picture[row - 1]) << "picture row " << row << "\n" << t.dump();
  }
}

INSTANTIATE_TEST_SUITE_P(Exits, WaysOut,
                         ::testing::Values(WayOut{"ReturnToDos", 0}, WayOut{"Sigterm", SIGTERM},
                                           WayOut{"Sigquit", SIGQUIT}, WayOut{"Sigusr1", SIGUSR1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A terminal that cannot address the cursor is refused before anything is
// sent to it: one line on stderr, status 2.
TEST(Terminal, WithoutCursorAddressingIsRefused) {
  if (!terminfoHas("dumb")) GTEST_SKIP() << "no terminfo entry for dumb";
  for (const char* term : {"dumb", "lpr"}) {
    if (!terminfoHas(term)) continue;
    Options o;
    o.env = {{"TERM", term}};
    Terminal t(o);
    ASSERT_EQ(t.waitExit(), 2) << term << "\n" << t.dump();
    const std::string& out = t.transcript();
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << term << ": no control sequences";
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find(std::string("\"") + term + "\" cannot address the cursor"),
              std::string::npos)
        << out;
  }
}

// Delay marks in a terminal entry (vt100's "$<5>" after cursor moves) are
// not turned into padding bytes.
TEST(Terminal, SendsNoPadding) {
  for (const char* term : {"vt100", "vt220", "xterm-256color"}) {
    if (!terminfoHas(term)) continue;
    Options o;
    o.env = {{"TERM", term}};
    Terminal t(o);
    ASSERT_TRUE(waitForMainScreen(t)) << term << "\n" << t.dump();
    ASSERT_TRUE(waitUntilPolling(t)) << t.dump();
    t.send("\x1b[C");
    ASSERT_TRUE(waitForHighlight(t, ITEM_EXIT)) << t.dump();
    const std::string& out = t.transcript();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\0'), 0)
        << term << ": " << out.size() << " bytes";
  }
}

constexpr std::string_view NOTICE =
    "TAVO-REX needs a terminal of at least 80x24; please enlarge it, or press q to leave.";

// The rows of a screen, blanks trimmed, joined with one blank.
std::string joinedRows(const VirtualScreen& t) {
  std::string all;
  for (int row = 1; row <= t.rows(); ++row) {
    std::string text = t.rowText(row);
    size_t last = text.find_last_not_of(' ');
    if (last == std::string::npos) continue;
    if (!all.empty()) all += ' ';
    all += text.substr(0, last + 1);
  }
  return all;
}

TEST(TooSmall, TheNoticeIsWrappedToTheWidth) {
  for (int columns : {40, 24}) {
    Options o;
    o.columns = columns;
    o.rows = 12;
    // Without an alternate screen, so that the notice stays at the end.
    o.env = {{"TERM", "linux"}};
    Terminal t(o);
    ASSERT_TRUE(t.waitFor([&] { return joinedRows(t) == NOTICE; })) << columns << "\n" << t.dump();
    // Whole words on each line, and the last column left free.
    for (int row = 1; row <= t.rows(); ++row) {
      std::string text = t.rowText(row);
      EXPECT_EQ(text.size(), static_cast<size_t>(columns)) << t.dump();
      EXPECT_EQ(text.back(), ' ') << "row " << row << "\n" << t.dump();
    }
    // Below the notice when it ends, not on it.
    ::kill(t.pid(), SIGTERM);
    ASSERT_EQ(t.waitExit(), 128 + SIGTERM) << t.dump();
    EXPECT_EQ(joinedRows(t), NOTICE) << t.dump();
    int lastNoticeRow = 0;
    for (int row = 1; row <= t.rows(); ++row) {
      if (t.rowText(row).find_first_not_of(' ') != std::string::npos) lastNoticeRow = row;
    }
    EXPECT_EQ(t.cursorRow(), lastNoticeRow + 1) << t.dump();
    EXPECT_EQ(t.cursorColumn(), 1) << t.dump();
  }
}

// A terminal too small for the whole notice still says what it needs.
TEST(TooSmall, ATinyTerminalGetsTheShortNotice) {
  Options o;
  o.columns = 10;
  o.rows = 5;
  Terminal t(o);
  ASSERT_TRUE(t.waitFor([&] { return joinedRows(t) == "80x24 needed"; })) << t.dump();
}

// Behind the notice the program stands still: the logo does not animate
// (with a logo delay of 1 ms it would be dissolved long before the
// terminal is enlarged), and a key typed at the notice is dropped.
TEST(TooSmall, NothingHappensBehindTheNotice) {
  Options o;
  o.columns = 60;
  o.rows = 20;
  o.args = {"/G1"};
  Terminal t(o);
  ASSERT_TRUE(t.waitFor([&] { return t.rowText(1).find(SMALL_NOTICE) != std::string::npos; }))
      << t.dump();
  t.send("x");
  t.pumpFor(Millis(1500));
  t.resize(80, 25);
  ASSERT_TRUE(waitForMainScreen(t)) << "the logo whole again\n" << t.dump();
  EXPECT_FALSE(exitMenuShown(t)) << t.dump();
  EXPECT_EQ(highlightedItem(t), ITEM_SETUP) << t.dump();
}

}  // namespace
}  // namespace tavo::e2e

// Leaving the program: the eXit pull-down, Return to DOS, the terminal as
// the program leaves it, and a start without a terminal.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstring>

#include "e2e/harness.h"
#include "e2e/tavo_screen.h"

namespace tavo::e2e {
namespace {

TEST(Exit, EscOpensTheMenuAndReturnToDosLeavesThePictureBehind) {
  // A terminal without an alternate screen, one row taller than the
  // picture.
  Options o;
  o.rows = 26;
  o.env = {{"TERM", "linux"}};
  Terminal t(o);
  ASSERT_TRUE(waitForMainScreen(t)) << t.dump();
  ASSERT_TRUE(waitUntilPolling(t)) << t.dump();
  // A lone Esc, decided by the program's timeout.
  t.send("\x1b");
  ASSERT_TRUE(t.waitFor([&] { return exitMenuShown(t); })) << t.dump();
  EXPECT_EQ(t.cellText(EXIT_MENU_COLUMN - 1, EXIT_MENU_ROW), "║") << t.dump();
  EXPECT_EQ(highlightedItem(t), ITEM_EXIT) << t.dump();

  ASSERT_TRUE(waitUntilPolling(t)) << t.dump();
  t.send("\r");
  ASSERT_EQ(t.waitExit(), 0) << t.dump();

  // The normal screen was used throughout, so the last picture stays.
  EXPECT_FALSE(t.alternateScreenUsed()) << t.dump();
  EXPECT_TRUE(t.textAt(1, BANNER_COLUMN, BANNER)) << t.dump();
  EXPECT_TRUE(t.textAt(BAR_ROW, barItemColumn(ITEM_EXIT), BAR_TEXTS_NO_FILE[ITEM_EXIT - 1]))
      << t.dump();
  EXPECT_TRUE(t.textAt(EXIT_MENU_ROW, EXIT_MENU_COLUMN, RETURN_TO_DOS)) << t.dump();
  EXPECT_EQ(t.linesScrolledOff(), 0) << t.dump();
  // Fit for the shell: the key-hint row cleared, the cursor at its start,
  // visible, plain pen.
  EXPECT_EQ(t.rowText(25).find_first_not_of(' '), std::string::npos) << t.dump();
  EXPECT_TRUE(t.textAt(24, 2, TITLE_LINE)) << t.dump();
  EXPECT_EQ(t.cursorRow(), 25) << t.dump();
  EXPECT_EQ(t.cursorColumn(), 1) << t.dump();
  EXPECT_TRUE(t.cursorVisible());
  CellStyle pen = t.pen();
  EXPECT_TRUE(pen.fg.isDefault() && pen.bg.isDefault() && !pen.bold && !pen.reverse && !pen.blink &&
              !pen.underline)
      << pen.describe();
}

TEST(Exit, XAndAltXOpenTheMenuAndEscClosesIt) {
  Terminal t;
  ASSERT_TRUE(waitForMainScreen(t)) << t.dump();
  ASSERT_TRUE(waitUntilPolling(t)) << t.dump();
  t.send("\x1bx");  // Alt-X as the Esc prefix
  ASSERT_TRUE(t.waitFor([&] { return exitMenuShown(t); })) << t.dump();
  ASSERT_TRUE(waitUntilPolling(t)) << t.dump();
  t.send("\x1b");
  ASSERT_TRUE(t.waitFor([&] {
    return t.textAt(EXIT_MENU_ROW - 1, EXIT_MENU_COLUMN - 1, "░░░░░") && mainScreenShown(t);
  })) << t.dump();
  EXPECT_EQ(highlightedItem(t), ITEM_EXIT) << "the bar comes back on eXit\n" << t.dump();

  ASSERT_TRUE(waitUntilPolling(t)) << t.dump();
  t.send("x");
  ASSERT_TRUE(t.waitFor([&] { return exitMenuShown(t); })) << t.dump();
  ASSERT_TRUE(waitUntilPolling(t)) << t.dump();
  t.send("\r");
  EXPECT_EQ(t.waitExit(), 0) << t.dump();
}

TEST(Exit, WithoutATerminalOneLineOnStderrAndStatusTwo) {
  PlainRun r = runWithoutTerminal(defaultProgram(), {});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.out, "");
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.err.back(), '\n') << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "no terminal control in the message";
}

}  // namespace
}  // namespace tavo::e2e

namespace tavo::e2e {
namespace {

// A signal that ends the program restores the terminal first: off the
// alternate screen, the shell's screen (blank here) comes back as it was,
// with the cursor where the shell had it.
class Signals : public ::testing::TestWithParam<int> {};

TEST_P(Signals, EndTheProgramWithTheTerminalRestored) {
  Options o;
  Terminal t(o);
  ASSERT_TRUE(waitForMainScreen(t)) << t.dump();
  ::kill(t.pid(), GetParam());
  ASSERT_EQ(t.waitExit(), 128 + GetParam()) << t.dump();
  EXPECT_TRUE(t.alternateScreenUsed());
  EXPECT_FALSE(t.onAlternateScreen()) << t.dump();
  EXPECT_TRUE(t.cursorVisible()) << t.dump();
  for (int row = 1; row <= t.rows(); ++row)
    EXPECT_EQ(t.rowText(row).find_first_not_of(' '), std::string::npos) << t.dump();
  EXPECT_EQ(t.linesScrolledOff(), 0) << t.dump();
  EXPECT_EQ(t.cursorRow(), 1) << t.dump();
  EXPECT_EQ(t.cursorColumn(), 1) << t.dump();
  CellStyle pen = t.pen();
  EXPECT_TRUE(pen.fg.isDefault() && pen.bg.isDefault() && !pen.reverse && !pen.blink)
      << pen.describe();
}

INSTANTIATE_TEST_SUITE_P(Ends, Signals,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2,
                                           SIGALRM, SIGPIPE, SIGVTALRM, SIGXCPU, SIGRTMIN),
                         [](const auto& info) {
                           if (info.param == SIGRTMIN) return std::string("SIGRTMIN");
                           return std::string("SIG") + sigabbrev_np(info.param);
                         });

}  // namespace
}  // namespace tavo::e2e

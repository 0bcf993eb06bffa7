// The key sequences of each terminal family, as the terminal named by TERM
// sends them, must reach the program as the same keys: seen on the main
// bar, where End, Home, Right and Left move the highlight and Alt-X opens
// the eXit menu.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "e2e/harness.h"
#include "e2e/tavo_screen.h"

namespace tavo::e2e {
namespace {

struct Family {
  const char* name;
  const char* term;
  // Raw sequences; nullptr: the emulator encodes the key in the modes the
  // program has set.
  const char* right;
  const char* left;
  const char* home;
  const char* end;
};

const Family FAMILIES[] = {
    {"XtermCursorMode", "xterm-256color", "\x1b[C", "\x1b[D", "\x1b[H", "\x1b[F"},
    {"XtermApplicationMode", "xterm-256color", "\x1bOC", "\x1bOD", "\x1bOH", "\x1bOF"},
    {"XtermAsTheEmulatorEncodes", "xterm-256color", nullptr, nullptr, nullptr, nullptr},
    {"XtermVt220Keys", "xterm", "\x1bOC", "\x1bOD", "\x1b[1~", "\x1b[4~"},
    {"Xterm16Colours", "xterm-16color", "\x1b[C", "\x1b[D", "\x1bOH", "\x1bOF"},
    {"Rxvt", "rxvt", "\x1b[C", "\x1b[D", "\x1b[7~", "\x1b[8~"},
    {"LinuxConsole", "linux", "\x1b[C", "\x1b[D", "\x1b[1~", "\x1b[4~"},
    {"Screen", "screen", "\x1bOC", "\x1bOD", "\x1b[1~", "\x1b[4~"},
    {"Tmux", "tmux-256color", "\x1bOC", "\x1bOD", "\x1b[1~", "\x1b[4~"},
};

// Names the case in messages instead of printing its bytes.
void PrintTo(const Family& f, std::ostream* os) { *os << f.name << " (TERM=" << f.term << ")"; }

class Keys : public testing::TestWithParam<Family> {};

void press(Terminal& t, const char* raw, VTermKey key) {
  if (raw != nullptr) {
    t.send(raw);
  } else {
    t.sendKey(key);
  }
}

TEST_P(Keys, MoveTheBarAndOpenTheExitMenu) {
  const Family& f = GetParam();
  if (!terminfoHas(f.term)) GTEST_SKIP() << "no terminfo entry for " << f.term;
  Options o;
  o.env = {{"TERM", f.term}};
  Terminal t(o);
  ASSERT_TRUE(waitForMainScreen(t)) << t.dump();
  ASSERT_EQ(highlightedItem(t), ITEM_SETUP) << t.dump();
  CellStyle bar = t.cellColours(barItemColumn(2), BAR_ROW);
  EXPECT_FALSE(bar.bg.isDefault()) << "the bar in colour on " << f.term << ": " << bar.describe();

  ASSERT_TRUE(waitUntilPolling(t)) << t.dump();
  press(t, f.end, VTERM_KEY_END);
  ASSERT_TRUE(waitForHighlight(t, ITEM_EXIT)) << "End\n" << t.dump();
  press(t, f.home, VTERM_KEY_HOME);
  ASSERT_TRUE(waitForHighlight(t, ITEM_SETUP)) << "Home\n" << t.dump();
  press(t, f.right, VTERM_KEY_RIGHT);
  ASSERT_TRUE(waitForHighlight(t, ITEM_EXIT)) << "Right\n" << t.dump();
  press(t, f.left, VTERM_KEY_LEFT);
  ASSERT_TRUE(waitForHighlight(t, ITEM_SETUP)) << "Left\n" << t.dump();

  t.send("\x1bx");  // Alt-X as the Esc prefix
  ASSERT_TRUE(t.waitFor([&] { return exitMenuShown(t); })) << "Alt-X\n" << t.dump();
  ASSERT_TRUE(waitUntilPolling(t)) << t.dump();
  t.send("\r");
  EXPECT_EQ(t.waitExit(), 0) << t.dump();
}

INSTANTIATE_TEST_SUITE_P(Families, Keys, testing::ValuesIn(FAMILIES),
                         [](const testing::TestParamInfo<Family>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tavo::e2e

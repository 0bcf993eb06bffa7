// Help end to end: F1 in the bar and in a pull-down menu, moving through
// pages and screens, the screen put back; the installed program finding its
// help file; --help, --version and unknown options without a terminal.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "e2e/harness.h"
#include "e2e/tavo_screen.h"

namespace tavo::e2e {
namespace {

namespace fs = std::filesystem;

// The program (the built one by default) with the logo drawn without
// animation, so that the screen stands still.
Options stillLogo(const std::string& program = defaultProgram()) {
  Options o;
  o.program = program;
  o.args = {"/G0"};
  return o;
}
constexpr std::string_view HELP_HINTS = "F1►Help\u00A0Index│◄┘/ESC►Exit\u00A0Help│";

std::vector<std::string> screenRows(const VirtualScreen& t) {
  std::vector<std::string> rows;
  for (int r = 1; r <= t.rows(); ++r) rows.push_back(t.rowText(r));
  return rows;
}

bool helpHintsShown(const VirtualScreen& t) { return t.rowText(25).find(HELP_HINTS) == 0; }

// Waits for the main screen with help available ("F1-Help" first).
bool waitForMainScreenWithHelp(Terminal& t) {
  return waitForMainScreen(t) &&
         t.waitFor([&] { return t.rowText(25).find("F1►Help│ESC►eXit") == 0; });
}

TEST(Help, F1InTheBarPagesAndLeavesTheScreenAsItWas) {
  Terminal t(stillLogo());
  ASSERT_TRUE(waitForMainScreenWithHelp(t)) << t.dump();
  ASSERT_TRUE(t.waitQuiet(Millis(300)));
  const std::vector<std::string> before = screenRows(t);
  const CellStyle barStyle = t.cellColours(20, BAR_ROW);

  // The main bar's page: 17 lines, so the frame's top row is 3.
  t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(1)));
  ASSERT_TRUE(t.waitForText(3, 4, "╡ Help Page 2 ═► The main menu bar")) << t.dump();
  // The hint line may come in a later read of the same picture.
  EXPECT_TRUE(t.waitFor([&] { return helpHintsShown(t); })) << t.dump();
  EXPECT_EQ(t.rowText(25).find("Pageup"), std::string::npos) << "one screen: no paging hints";

  // One screen: PgDn beeps and changes nothing.
  int bells = t.bells();
  t.sendKey(VTERM_KEY_PAGEDOWN);
  ASSERT_TRUE(t.waitFor([&] { return t.bells() > bells; })) << t.dump();
  EXPECT_TRUE(t.textAt(3, 4, "╡ Help Page 2")) << t.dump();

  // Page 1 has two screens: its MORE counter, then PgDn to the second.
  t.send("1");
  ASSERT_TRUE(t.waitFor([&] {
    return t.rowText(25).find("Pageup Pagedown Home End") != std::string::npos &&
           t.rowText(4).find("Help Page 1 ═► Using TAVO-REX on Linux") != std::string::npos;
  })) << t.dump();
  const int bottom = 4 + 15 + 1;
  EXPECT_TRUE(t.textAt(bottom, 63, "╡ MORE  1/2  ╞")) << t.dump();
  t.sendKey(VTERM_KEY_PAGEDOWN);
  ASSERT_TRUE(t.waitForText(bottom, 63, "╡ MORE  2/2  ╞")) << t.dump();
  EXPECT_TRUE(t.textAt(5, 4, "WHAT IS DIFFERENT")) << t.dump();

  // A page key: View, page 9, with its two screens, the longest of 15
  // lines: the frame spans rows 4 to 20.
  t.send("9");
  ASSERT_TRUE(t.waitForText(4, 4, "╡ Help Page 9 ═► View")) << t.dump();
  EXPECT_TRUE(t.textAt(20, 63, "╡ MORE  1/2  ╞")) << t.dump();
  // The search page, I, with its six screens, the longest of 18 lines:
  // the frame spans rows 3 to 22.
  t.send("I");
  ASSERT_TRUE(t.waitForText(3, 4, "╡ Help Page I ═► Search, count and replace")) << t.dump();
  EXPECT_TRUE(t.textAt(22, 63, "╡ MORE  1/6  ╞")) << t.dump();

  // Esc: everything as it was, cells and colours.
  t.send("\x1b");
  ASSERT_TRUE(t.waitFor([&] { return screenRows(t) == before; })) << t.dump();
  EXPECT_EQ(t.cellColours(20, BAR_ROW), barStyle);
  EXPECT_EQ(highlightedItem(t), ITEM_SETUP) << t.dump();

  // The bar still works: Esc, then Return to DOS.
  t.send("x");
  ASSERT_TRUE(t.waitFor([&] { return exitMenuShown(t); })) << t.dump();
  t.send("\r");
  EXPECT_EQ(t.waitExit(), 0) << t.dump();
}

TEST(Help, F1InAPullDownMenuKeepsItsHotKeys) {
  Terminal t(stillLogo());
  ASSERT_TRUE(waitForMainScreenWithHelp(t)) << t.dump();
  t.send("u");
  ASSERT_TRUE(t.waitFor([&] { return t.rowText(4).find("Data path") != std::string::npos; }))
      << t.dump();
  ASSERT_TRUE(t.waitQuiet(Millis(200)));
  const std::vector<std::string> before = screenRows(t);
  t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(1)));
  ASSERT_TRUE(t.waitFor([&] {
    for (int r = 2; r <= 12; ++r)
      if (t.rowText(r).find("╡ Help Page 3 ═► The Setup menu") != std::string::npos) return true;
    return false;
  })) << t.dump();
  t.send("\x1b");
  ASSERT_TRUE(t.waitFor([&] { return screenRows(t) == before; })) << t.dump();
  // "C", the hot key of "menu Colors", still chooses its item.
  t.send("c");
  ASSERT_TRUE(t.waitFor([&] {
    for (int r = 2; r <= 12; ++r)
      if (t.rowText(r).find("╡ Menu Type ╞") != std::string::npos) return true;
    return false;
  })) << t.dump();
}

// Installs the build into a fresh prefix with cmake --install.
struct Installed {
  fs::path prefix;
  Installed() {
    prefix = fs::temp_directory_path() / ("tavo-install-" + std::to_string(::getpid()));
    fs::remove_all(prefix);
    std::string command = "cmake --install '" + std::string(TAVO_BUILD_DIR) + "' --prefix '" +
                          prefix.string() + "' >/dev/null 2>&1";
    status = std::system(command.c_str());
  }
  ~Installed() { fs::remove_all(prefix); }
  int status;
};

TEST(Help, TheInstalledProgramFindsItsHelpFile) {
  Installed inst;
  ASSERT_EQ(inst.status, 0);
  const fs::path program = inst.prefix / "bin" / "tavo-rex";
  const fs::path help = inst.prefix / "share" / "tavo-rex" / "TAVO-REX.HLP";
  ASSERT_TRUE(fs::exists(program));
  ASSERT_TRUE(fs::exists(help));
  EXPECT_TRUE(fs::exists(inst.prefix / "share" / "man" / "man1" / "tavo-rex.1"));
  EXPECT_FALSE(fs::exists(inst.prefix / "bin" / "TAVO-REX.HLP"));
  {
    // A fresh start-up directory with no help file in it.
    Terminal t(stillLogo(program.string()));
    ASSERT_TRUE(waitForMainScreenWithHelp(t)) << t.dump();
    t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(1)));
    ASSERT_TRUE(t.waitForText(3, 4, "╡ Help Page 2 ═► The main menu bar")) << t.dump();
    t.send("\x1b");
    ASSERT_TRUE(t.waitFor([&] { return mainScreenShown(t); })) << t.dump();
  }
  // Without it, the program says so once and runs without help.
  fs::remove(help);
  Terminal t(stillLogo(program.string()));
  ASSERT_TRUE(t.waitFor([&] {
    for (int r = 15; r <= 23; ++r)
      if (t.rowText(r).find("Unable to locate this program's .HLP file") != std::string::npos)
        return true;
    return false;
  })) << t.dump();
  t.send("\r");
  ASSERT_TRUE(t.waitFor([&] { return t.rowText(25).find(MAIN_HINTS) == 0; })) << t.dump();
}

TEST(CommandLine, HelpVersionAndUnknownOptionNeedNoTerminal) {
  PlainRun help = runWithoutTerminal(defaultProgram(), {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: tavo-rex", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("TAVO_LPT1"), std::string::npos);
  EXPECT_EQ(help.err, "");

  PlainRun version = runWithoutTerminal(defaultProgram(), {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("tavo-rex ") + TAVO_VERSION + "\n");

  PlainRun unknown = runWithoutTerminal(defaultProgram(), {"--frobnicate"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_NE(unknown.err.find("unknown option '--frobnicate'"), std::string::npos) << unknown.err;
}

}  // namespace
}  // namespace tavo::e2e

namespace tavo::e2e {
namespace {

// A usage text that cannot be written is an error, not a success.
TEST(CommandLine, HelpThatCannotBeWrittenIsAnError) {
  int rc = std::system((std::string(TAVO_BINARY) + " --help >/dev/full 2>/dev/null").c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 2);
}

}  // namespace
}  // namespace tavo::e2e

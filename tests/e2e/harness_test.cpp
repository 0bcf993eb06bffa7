// Checks of the harness itself with a shell in the pty, so that a failure
// in the program's tests is the program's and not the harness's.
#include "e2e/harness.h"

#include <gtest/gtest.h>

namespace tavo::e2e {
namespace {

Options shell(const std::string& script) {
  Options o;
  o.program = "/bin/sh";
  o.args = {"-c", script};
  return o;
}

TEST(Harness, ReadsGlyphsColoursAndExitStatus) {
  // Red on 256-colour 94 (brown), then a line-drawing glyph in reverse video.
  Terminal t(shell("printf '\\033[31;48;5;94mhi\\033[0m \\033[7m\\342\\225\\241\\033[0m'; exit 3"));
  ASSERT_TRUE(t.waitForText(1, 1, "hi ╡")) << t.dump();
  EXPECT_EQ(t.waitExit(), 3);
  EXPECT_EQ(t.cellText(4, 1), "╡");
  CellStyle red = t.cellColours(1, 1);
  EXPECT_EQ(red.fg.kind, Colour::Kind::Indexed);
  EXPECT_EQ(red.fg.index, 1);
  EXPECT_EQ(red.bg.index, 94);
  EXPECT_FALSE(red.reverse);
  CellStyle plain = t.cellColours(3, 1);
  EXPECT_TRUE(plain.fg.isDefault() && plain.bg.isDefault()) << plain.describe();
  EXPECT_TRUE(t.cellColours(4, 1).reverse);
  EXPECT_GE(t.bytesReceived(), 20u);
}

TEST(Harness, StartsInAFreshDirectoryWithTheChosenEnvironment) {
  Options o = shell("printf '%s|%s|%s|' \"$TERM\" \"${NO_COLOR-unset}\" \"$PWD\"; stty size");
  o.env = {{"TERM", "rxvt"}};
  o.columns = 100;
  o.rows = 30;
  Terminal t(o);
  ASSERT_TRUE(t.waitFor([&] { return t.rowText(1).find("30 100") != std::string::npos; }))
      << t.dump();
  EXPECT_EQ(t.rowText(1).rfind("rxvt|unset|" + t.workDir() + "|30 100", 0), 0u) << t.dump();
}

TEST(Harness, ResizeReachesTheProgram) {
  Terminal t(shell("trap 'stty size; exit 0' WINCH; echo ready; while :; do sleep 0.05; done"));
  ASSERT_TRUE(t.waitForText(1, 1, "ready")) << t.dump();
  t.resize(90, 30);
  ASSERT_TRUE(t.waitForText(2, 1, "30 90")) << t.dump();
  EXPECT_EQ(t.waitExit(), 0);
}

TEST(Harness, RunsWithoutATerminal) {
  PlainRun r = runWithoutTerminal("/bin/sh", {"-c", "test -t 0 || echo no tty >&2; exit 5"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, "no tty\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace tavo::e2e

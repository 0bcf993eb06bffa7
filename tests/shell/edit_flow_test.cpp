// Edit from the main bar: its results start the neighbouring commands, a
// backup made there is what the eXit menu then offers and erases, and a
// case change runs on the file opened at start-up.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "screen/window.h"
#include "setup/file_state.h"
#include "setup/state.h"
#include "shell/commands.h"
#include "shell/main_menu.h"
#include "shell/program.h"
#include "shell/state.h"
#include "support/temp_dir.h"
#include "support/test_program.h"
#include "terminal/keys.h"

namespace tavo::shell {
namespace {

struct EditFlow : ::testing::Test {
  test::TempDir dir;
  test::TestProgram t;

  void SetUp() override {
    setup::state().logoDelay = 0;
    startUp({dir.write("REPORT.TXT", "Hello world")});
    ASSERT_EQ(setup::fileState().fileSize, 11);
  }
};

TEST_F(EditFlow, ResultsStartTheNeighbouringCommands) {
  struct Case {
    const char* keys;
    int next;
  };
  const Case cases[] = {
      {"e<Right>", COMMAND_PRINT}, {"e<Left>", COMMAND_VIEW}, {"<A-e>x", COMMAND_EXIT}};
  for (const Case& c : cases) {
    state().commandNumber = 0;
    state().pendingResult = 0;
    t.host.type(c.keys);
    mainLoopPass();
    EXPECT_EQ(state().commandNumber, COMMAND_EDIT) << c.keys;
    EXPECT_EQ(decodeResult(state().pendingResult, COMMAND_EDIT), c.next) << c.keys;
    EXPECT_EQ(t.host.keysLeft(), 0u) << c.keys;
  }
}

TEST_F(EditFlow, TheBackupMadeInEditIsErasedFromTheExitMenu) {
  t.host.type("eb<Space><Esc>");
  mainLoopPass();
  const std::string backup = dir.str() + "/REPORT.BK!";
  ASSERT_TRUE(std::filesystem::exists(backup));
  EXPECT_EQ(dir.read("REPORT.BK!"), "Hello world");
  EXPECT_TRUE(setup::fileState().backupMade);
  // "Erase Backup file", its message, then Esc out of the menu.
  t.host.type("e<Space><Esc>");
  EXPECT_EQ(exitMenu(), 0);
  EXPECT_FALSE(std::filesystem::exists(backup));
  EXPECT_FALSE(setup::fileState().backupMade);
  EXPECT_EQ(dir.read("REPORT.TXT"), "Hello world");
}

TEST_F(EditFlow, AnUpperCaseChangeRunsOnTheOpenFile) {
  t.host.type("egu<Space><Esc>");
  mainLoopPass();
  EXPECT_EQ(t.host.keysLeft(), 0u);
  EXPECT_EQ(dir.read("REPORT.TXT"), "HELLO WORLD");
}

}  // namespace
}  // namespace tavo::shell

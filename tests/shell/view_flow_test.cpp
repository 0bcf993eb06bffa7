// View from the main bar: the file opened at start-up is shown, the
// position stays for the next View, and View's results start the
// neighbouring commands.
#include <gtest/gtest.h>

#include <string>

#include "screen/window.h"
#include "setup/file_state.h"
#include "setup/state.h"
#include "shell/main_menu.h"
#include "shell/program.h"
#include "shell/state.h"
#include "support/temp_dir.h"
#include "support/test_program.h"
#include "terminal/headless_host.h"
#include "viewer/viewer.h"

namespace tavo::shell {
namespace {

// Each test starts with a file of 1000 bytes, the letters A to Z repeated, already open because
// its path was given to startUp as an argument.
struct ViewFlow : ::testing::Test {
  test::TempDir dir;
  test::TestProgram t;
  void SetUp() override {
    setup::state().logoDelay = 0;
    std::string content;
    for (int i = 0; i < 1000; ++i) content += static_cast<char>('A' + i % 26);
    startUp({dir.write("REPORT.BIN", content)});
    ASSERT_EQ(setup::fileState().fileSize, 1000);
  }
};

TEST_F(ViewFlow, ResultsStartTheNeighbouringCommands) {
  struct Case {
    const char* keys;
    int next;  // the command the loop goes to after View
  };
  // The first key picks View from the bar and the last one leaves it. Arrows lead to the
  // neighbouring command, letters to the command they name; the PgDn shows that moving within the
  // file does not disturb this.
  const Case cases[] = {{"v<PgDn><Left>", COMMAND_SETUP},
                        {"v<Right>", COMMAND_EDIT},
                        {"vp", COMMAND_PRINT},
                        {"vX", COMMAND_EXIT},
                        {"<A-v>U", COMMAND_SETUP}};
  for (const Case& c : cases) {
    // Clears the last round's result, which would otherwise carry over into this pass.
    state().commandNumber = 0;
    state().pendingResult = 0;
    t.host.type(c.keys);
    mainLoopPass();
    EXPECT_EQ(state().commandNumber, COMMAND_VIEW) << c.keys;
    EXPECT_EQ(decodeResult(state().pendingResult, COMMAND_VIEW), c.next) << c.keys;
    EXPECT_EQ(t.host.keysLeft(), 0u) << c.keys;
  }
}

TEST_F(ViewFlow, TheNextViewStartsWhereTheLastOneLeft) {
  std::string firstRow;
  t.host.onReadKey = [&] {
    // Updated at each key read while View is open, so the value left is the one before Esc. Two
    // pages down give 640, and one row up in the second pass gives 640 - 16 = 624.
    if (viewer::viewWindow().isOpen) firstRow = t.text(4, 3, 10);
  };
  t.host.type("v<PgDn><PgDn><Esc>");
  mainLoopPass();
  EXPECT_EQ(firstRow, "    640 ");
  EXPECT_EQ(setup::fileState().position, 640);
  state().pendingResult = 0;
  t.host.type("v<Up><Esc>");
  mainLoopPass();
  EXPECT_EQ(firstRow, "    624 ");
  EXPECT_FALSE(viewer::viewWindow().isOpen);
}

}  // namespace
}  // namespace tavo::shell

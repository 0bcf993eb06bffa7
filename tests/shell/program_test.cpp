#include "shell/program.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "screen/state.h"
#include "search/state.h"
#include "setup/file_state.h"
#include "setup/state.h"
#include "shell/state.h"
#include "storage/faults.h"
#include "support/test_program.h"

namespace tavo::shell {
namespace {

TEST(ProgramDeathTest, TwoProgramsCannotBeAliveAtOnce) {
  test::TestProgram first;
  EXPECT_DEATH({ test::TestProgram second; }, "two program-wide records of one kind");
}

TEST(Program, ANewProgramCanFollowAnEndedOne) {
  { test::TestProgram first; }
  test::TestProgram second;
  EXPECT_TRUE(terminal::HostBinding::isBound());
}

// Every hook one module installs in another is in place as soon as the
// program is made (before start-up runs), and a program made after an
// ended one finds them again, installed by its own modules.
TEST(Program, HooksAreInstalledByTheStatesThatOwnThem) {
  for (int run = 0; run < 2; ++run) {
    test::TestProgram t;
    EXPECT_TRUE(screen::state().helpHook) << "the help viewer on F1";
    EXPECT_TRUE(search::state().replaceRunner) << "replace all with the journal";
    EXPECT_TRUE(setup::fileState().beforeOpen) << "recovery before a file opens";
    EXPECT_TRUE(storage::FaultSeams::instance().deviceErrorHandler) << "the device question";
    const setup::DisplaySettings& d = setup::state().display;
    EXPECT_TRUE(d.mainScreen.layout && d.mainScreen.lateLayout && d.mainScreen.drawLogo &&
                d.mainScreen.animateLogo && d.mainScreen.drawMenuBar)
        << "the shell's main screen parts";
    const auto bar =
        std::find_if(d.schemeWindows.begin(), d.schemeWindows.end(),
                     [&](const setup::SchemeWindow& w) { return w.window == &state().bar; });
    EXPECT_NE(bar, d.schemeWindows.end()) << "the menu bar follows the colour scheme";
  }
}

// Before start-up has run, a device that is not ready is not asked about,
// as before the question is installed.
TEST(Program, NoDeviceQuestionBeforeStartUp) {
  test::TestProgram t;
  EXPECT_FALSE(storage::askDeviceErrorHandler(true));
  EXPECT_EQ(t.host.keysRead(), 0u);
}

}  // namespace
}  // namespace tavo::shell

// The option sources as the program starts: the options file, the TAVO
// variable and the command line, in that order, and ESC in the start-up
// messages.
#include <unistd.h>

#include <string>
#include <vector>

#include "options_rig.h"
#include "setup/display.h"
#include "setup/file_state.h"
#include "setup/options.h"
#include "setup/state.h"

namespace tavo::setup {
namespace {

using Options = test::OptionsRig;
using CommandLine = test::OptionsRig;

TEST_F(Options, LaterSourcesWin) {
  dir.write("start/TAVO-REX.TRO", "/T1\r\n/G40\r\n/SN\r\n");
  t->host.setEnv("TAVO", "/G50 /CSenv");
  start({"/T5"});
  EXPECT_EQ(state().options.outputDevice, 5);
  EXPECT_EQ(state().options.outputName, "COM3");
  EXPECT_EQ(state().logoDelay, 50);
  EXPECT_EQ(state().options.controlStart, "env");
  EXPECT_FALSE(state().options.caseSensitive);
}

TEST_F(CommandLine, OptionsFileAndTavoVariableKeepTheSilentRule) {
  dir.write("start/TAVO-REX.TRO", "/G5junk\r\n/L9 3\r\n/T2x\r\n");
  t->host.setEnv("TAVO", "/MCx /SX/SN");
  start();
  EXPECT_TRUE(messages.empty()) << messages[0];
  EXPECT_EQ(state().logoDelay, 5);
  EXPECT_EQ(state().options.outputDevice, 2);
  EXPECT_EQ(state().display.monitorType, MONITOR_CGA);
  EXPECT_FALSE(state().options.caseSensitive);
}

TEST_F(CommandLine, EscInAStartUpMessageSkipsTheRest) {
  dir.write("start/d1/here.bin", "x");
  const std::vector<std::string> args = {"gone1", "/Q", "/MC", "gone2", "d1/here.bin", "/Fnone"};
  // Without ESC every bad argument has its message.
  start(args);
  EXPECT_EQ(messages.size(), 4u);

  fresh();
  messages.clear();
  t->host.type("<Esc>");
  start(args);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], " Unable to open gone1 - No such file or directory.");
  EXPECT_EQ(state().display.monitorType, MONITOR_CGA) << "the good arguments are still applied";
  EXPECT_EQ(fileState().dataPath, dir.str() + "/start/d1");

  // ESC in a message from the options file skips those of the command line.
  ASSERT_EQ(::chdir((dir.str() + "/start").c_str()), 0);
  fresh();
  messages.clear();
  dir.write("start/TAVO-REX.TRO", "/Dnowhere\r\n");
  t->host.type("<Esc>");
  start({"gone1", "/Q"});
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], " Unable to find the requested drive-directory.");

  // After the start-up, messages are shown again.
  messages.clear();
  t->host.type(" ");
  saveOptionsFile();
  EXPECT_EQ(messages.size(), 1u);
}

}  // namespace
}  // namespace tavo::setup

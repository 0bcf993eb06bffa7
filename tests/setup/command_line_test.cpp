// The command line: which arguments are paths and which are switches, and
// what is reported.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "options_rig.h"
#include "setup/display.h"
#include "setup/file_state.h"
#include "setup/options.h"
#include "storage/file_replace.h"

namespace tavo::setup {
namespace {

using CommandLine = test::SetupOptionsRig;

// Every saved setting, the data path and whether a file is open: what a
// refused argument must leave as it was.
std::string settings() {
  return optionsFileText() + "|" + fileState().dataPath + "|" +
         (fileState().file.isOpen() ? fileState().fullPath : "(none)");
}

TEST_F(CommandLine, ArgumentsTheSwitchRulesWouldPassOverAreRefused) {
  dir.write("start/plain", "a file");
  std::vector<std::string> args = {
      "/srv/gone/data.bin",  // /S with "r": not Y or N
      "/MCx",                // characters after a switch
      "/G0/MX",              // the valid /G0 is not applied either
      "/L9 5",               // entry digit out of range
      "/L0300",              // colour out of range
      "/T9",                 // device out of range
      "/G99999",             // beyond 16 bits
      "/Q",                  // unknown letter
      "/G5/",                // a "/" with no letter
      "/M",                  // no monitor letter
      "/CQ",                 // unknown sub-letter
      "/CCX",                // neither Y nor N
      "/CS0123456789",       // longer than a control text holds
      "x/G5",                // a directory part that does not exist
      "plain/G5",            // its directory part is a file
  };
  // The example that a user met; it stands only where /mnt/nothing does
  // not exist.
  if (!storage::entryExists("/mnt/nothing")) args.push_back("/mnt/nothing/here.bin");
  fresh();
  start();
  const std::string before = settings();
  for (const std::string& a : args) {
    fresh();
    messages.clear();
    start({a});
    ASSERT_EQ(messages.size(), 1u) << a;
    EXPECT_EQ(messages[0], " Neither a file nor valid switches: " + a);
    EXPECT_EQ(settings(), before) << a;
  }
}

TEST_F(CommandLine, ValidSwitchArgumentsAreApplied) {
  struct Case {
    std::vector<std::string> args;
    std::function<bool()> holds;
  };
  const Case cases[] = {
      {{"/G0/MC"}, [] { return state().display.monitorType == MONITOR_CGA; }},
      {{"/G7 /T3"}, [] { return state().logoDelay == 7 && state().options.outputDevice == 3; }},
      {{"/MM", "/L2 5"},
       [] {
         return state().display.monitorType == MONITOR_MONO &&
                state().display.workingColours[2] == 5;
       }},
      {{"/CSab/CEcd/CCY/SN"},
       [] {
         const OptionSettings& o = state().options;
         return o.controlStart == "ab" && o.controlEnd == "cd" && o.printControlChars &&
                !o.caseSensitive;
       }},
      {{"/G*"}, [] { return state().logoDelay == 25; }},
      {{"/G"}, [] { return state().logoDelay == 0; }},
  };
  for (const Case& c : cases) {
    fresh();
    messages.clear();
    start(c.args);
    EXPECT_TRUE(messages.empty()) << c.args[0] << ": " << (messages.empty() ? "" : messages[0]);
    EXPECT_TRUE(c.holds()) << c.args[0];
  }
}

TEST_F(CommandLine, MissingPathsAreReportedAndChangeNothing) {
  dir.write("start/d1/here.bin", "x");
  dir.write("target", "x");
  std::string dangling = dir.str() + "/start/dangling";
  ASSERT_EQ(::symlink((dir.str() + "/nothing").c_str(), dangling.c_str()), 0);
  struct Case {
    std::string arg;
    std::string reason;
  };
  const Case cases[] = {
      {"gone.bin", "No such file or directory"},
      {"d1/gone.bin", "No such file or directory"},
      {dir.str() + "/start/d1/gone.bin", "No such file or directory"},
      {"dangling", "Dangling link"},
  };
  fresh();
  start();
  const std::string before = settings();
  for (const Case& c : cases) {
    fresh();
    messages.clear();
    start({c.arg});
    ASSERT_EQ(messages.size(), 1u) << c.arg;
    // A long path is shortened in the middle to fit the box.
    const std::string shown = messages[0];
    const std::string tail = c.arg.substr(c.arg.size() - std::min<size_t>(c.arg.size(), 12));
    EXPECT_TRUE(shown.starts_with(" Unable to open ") &&
                shown.ends_with(tail + " - " + c.reason + "."))
        << shown;
    EXPECT_EQ(settings(), before) << c.arg;
  }
  // After a missing one the others are still applied, in order.
  fresh();
  messages.clear();
  start({"gone.bin", "/MC", "d1/here.bin"});
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], " Unable to open gone.bin - No such file or directory.");
  EXPECT_EQ(state().display.monitorType, MONITOR_CGA);
  EXPECT_EQ(fileState().fullPath, dir.str() + "/start/d1/here.bin");
  EXPECT_TRUE(fileState().file.isOpen());
}

// Names are shown in the code page: "é" as its byte, "~" (which would end
// the line) as "≈", a stray byte as one substitute.
TEST_F(CommandLine, NamesInTheMessagesAreShownInTheCodePage) {
  struct Case {
    const char* arg;
    const char* shown;
  };
  const Case cases[] = {
      {"caf\xC3\xA9~.bin", " Unable to open caf\x82\xF7.bin - No such file or directory."},
      {"/Q~\xFFx", " Neither a file nor valid switches: /Q\xF7?x"},
  };
  for (const Case& c : cases) {
    fresh();
    messages.clear();
    start({c.arg});
    ASSERT_EQ(messages.size(), 1u) << c.arg;
    EXPECT_EQ(messages[0], c.shown);
  }
}

}  // namespace
}  // namespace tavo::setup

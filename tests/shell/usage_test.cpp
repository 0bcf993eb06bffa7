/*
 * Checks how the command line is examined for help, version and unknown options, and what the
 * usage text contains. commandLineInfo takes the arguments, may change them, fills one string for
 * output and one for errors, and returns a status that the table compares together with all three.
 */
#include "shell/usage.h"

#include <gtest/gtest.h>

namespace tavo::shell {
namespace {

// One call and its expected results. A status of -1 goes with neither usage, version nor error
// text; 0 goes with usage or version, and 2 with an error.
struct InfoCase {
  std::vector<std::string> args;
  int status;
  bool usage;    // the usage text on standard output
  bool version;  // the version line on standard output
  std::string err;
  std::vector<std::string> argsAfter;
};

TEST(CommandLineInfo, HelpVersionAndUnknownOptions) {
  const std::string unknown =
      "tavo-rex: unknown option '--colour'\nTry 'tavo-rex --help' for more information.\n";
  // The first option that matters decides: an unknown one before --help still gives 2. A "--" is
  // removed and ends the options, so a later --help remains as a plain argument. Slash switches
  // and a lone "-" pass through unchanged.
  const InfoCase cases[] = {
      {{}, -1, false, false, "", {}},
      {{"report.txt", "/MV"}, -1, false, false, "", {"report.txt", "/MV"}},
      {{"--help"}, 0, true, false, "", {"--help"}},
      {{"/MV", "-h"}, 0, true, false, "", {"/MV", "-h"}},
      {{"--version"}, 0, false, true, "", {"--version"}},
      {{"--colour"}, 2, false, false, unknown, {"--colour"}},
      {{"--colour", "--help"}, 2, false, false, unknown, {"--colour", "--help"}},
      {{"--", "--help"}, -1, false, false, "", {"--help"}},
      {{"a", "--", "--x"}, -1, false, false, "", {"a", "--x"}},
      {{"-"}, -1, false, false, "", {"-"}},
  };
  for (const InfoCase& c : cases) {
    // A copy, because the call edits its argument list in place and the table is const.
    std::vector<std::string> args = c.args;
    std::string out, err;
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(commandLineInfo(args, out, err), c.status) << what;
    // Comparing two truth values also catches usage text that appears where none is expected.
    EXPECT_EQ(out == usageText(), c.usage) << what;
    EXPECT_EQ(out == std::string("tavo-rex ") + TAVO_VERSION + "\n", c.version) << what;
    EXPECT_EQ(err, c.err) << what;
    EXPECT_EQ(args, c.argsAfter) << what;
  }
}

TEST(CommandLineInfo, UsageNamesEverySwitchVariableAndFile) {
  const std::string text = usageText();
  // The space after TAVO tells the variable itself from longer names such as TAVO_LPT1.
  for (const char* word : {"/CCY",
                           "/CS",
                           "/CE",
                           "/D",
                           "/F",
                           "/G",
                           "/L",
                           "/MM",
                           "/SY",
                           "/T",
                           "--help",
                           "--version",
                           "TAVO ",
                           "PATH",
                           "TAVO_LPT1",
                           "TAVO_COM4",
                           "XDG_CONFIG_HOME",
                           "XDG_STATE_HOME",
                           "TAVO_JOURNAL_SYNC",
                           "TAVO_UNDO_MIB",
                           "TAVO-REX.TRO",
                           "TAVO-REX.HLP",
                           "TAVO-REX.PRN",
                           TAVO_DATA_DIR}) {
    EXPECT_NE(text.find(word), std::string::npos) << word;
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    EXPECT_LE(end - start, 79u) << text.substr(start, end - start);
    start = end + 1;
  }
}

}  // namespace
}  // namespace tavo::shell

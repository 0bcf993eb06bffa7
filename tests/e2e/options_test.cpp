// Saving the options for the first time: the file goes to the user's
// configuration directory ($XDG_CONFIG_HOME/tavo-rex), made private, and
// nothing is written beside the program, even where that may be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "e2e/harness.h"
#include "e2e/tavo_screen.h"

namespace tavo::e2e {
namespace {

namespace fs = std::filesystem;

bool anyRowHas(const VirtualScreen& t, std::string_view text) {
  for (int row = 1; row <= t.rows(); ++row) {
    if (t.rowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(Options, AFirstSaveGoesToTheConfigDirectoryAndNoneBesideTheProgram) {
  std::string dir = (fs::temp_directory_path() / "tvXXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  dir = fs::canonical(dir).string();
  // The program in a directory of its own that it may write, with its
  // help file beside it.
  fs::create_directories(dir + "/bin");
  fs::create_directories(dir + "/work");
  fs::copy_file(defaultProgram(), dir + "/bin/tavo-rex");
  fs::permissions(dir + "/bin/tavo-rex", fs::perms::owner_all);
  fs::copy_file(fs::path(defaultProgram()).parent_path() / "TAVO-REX.HLP",
                dir + "/bin/TAVO-REX.HLP");
  {
    Options o;
    o.program = dir + "/bin/tavo-rex";
    o.workDir = dir + "/work";
    o.args = {"/G0", "/T5"};
    o.env = {{"XDG_CONFIG_HOME", dir + "/cfg"}};
    Terminal t(o);
    ASSERT_TRUE(waitForMainScreen(t)) << t.dump();
    // setUp is highlighted: Enter opens the Setup menu, O saves.
    t.send("\r");
    ASSERT_TRUE(t.waitForText(5, 4, " File        ►")) << t.dump();
    ASSERT_TRUE(t.waitQuiet(Millis(150))) << t.dump();
    t.send("o");
    ASSERT_TRUE(t.waitFor([&] {
      return anyRowHas(t, "/cfg/tavo-rex/TAVO-REX.TRO option file updated.");
    })) << t.dump();
    ASSERT_TRUE(t.waitQuiet(Millis(150))) << t.dump();
    t.send(" ");
    ASSERT_TRUE(t.waitFor([&] { return !anyRowHas(t, "option file updated."); })) << t.dump();
    ASSERT_TRUE(t.waitQuiet(Millis(150))) << t.dump();
    t.send("\x1b");
    ASSERT_TRUE(t.waitForText(25, 1, "F1►Help│ESC►eXit")) << t.dump();
    ASSERT_TRUE(t.waitQuiet(Millis(150))) << t.dump();
    t.send("x\r");
    EXPECT_EQ(t.waitExit(), 0) << t.dump();
  }
  const std::string saved = readFile(dir + "/cfg/tavo-rex/TAVO-REX.TRO");
  EXPECT_NE(saved.find("/T5\r\n"), std::string::npos) << saved;
  struct stat st {};
  ASSERT_EQ(::stat((dir + "/cfg/tavo-rex").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(fs::exists(dir + "/bin/TAVO-REX.TRO")) << "nothing beside the program";
  EXPECT_FALSE(fs::exists(dir + "/work/TAVO-REX.TRO"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavo::e2e

// The eXit menu of a run started on a file named like a backup offers only
// Return to DOS, and the file is there after the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/harness.h"
#include "e2e/tavo_screen.h"

namespace tavo::e2e {
namespace {

TEST(BackupOffer, AFileNamedLikeABackupIsNotOfferedForErasing) {
  std::string dir = (std::filesystem::temp_directory_path() / "tavo-e2e-bk-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  std::ofstream(dir + "/data.BK!") << "precious";
  {
    Options o;
    o.workDir = dir;
    o.args = {"/G0", "data.BK!"};  // no logo animation: keys are never discarded
    Terminal t(o);
    ASSERT_TRUE(t.waitForText(5, 14, "File Name═►data.BK!")) << t.dump();
    ASSERT_TRUE(t.waitForText(BAR_ROW, barItemColumn(2), "     View     ")) << t.dump();
    t.send("x");
    ASSERT_TRUE(t.waitFor([&] { return exitMenuShown(t); })) << t.dump();
    // One item: the frame's bottom edge stands right below it.
    EXPECT_TRUE(t.textAt(EXIT_MENU_ROW + 1, EXIT_MENU_COLUMN, "═══════════════════")) << t.dump();
    t.send("\r");
    EXPECT_EQ(t.waitExit(), 0) << t.dump();
  }
  std::ifstream in(dir + "/data.BK!");
  std::string content;
  in >> content;
  EXPECT_EQ(content, "precious");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavo::e2e

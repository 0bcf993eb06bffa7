// Searching from View in the real program: F4 opens the set-up form, F5
// there finds the string and View shows the block that starts at it, F5
// finds the next one, F6 counts them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/harness.h"
#include "e2e/tavo_screen.h"

namespace tavo::e2e {
namespace {

TEST(Search, FindNextAndCountFromView) {
  std::string dir = (std::filesystem::temp_directory_path() / "tavo-e2e-search-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  {
    std::string content(1000, '.');
    content.replace(500, 6, "Needle");
    content.replace(903, 6, "Needle");
    content.replace(700, 6, "needle");  // another case: not found while case counts
    std::ofstream(dir + "/HAY.BIN", std::ios::binary) << content;
    Options o;
    o.workDir = dir;
    o.args = {"/G0", "HAY.BIN"};
    Terminal t(o);
    ASSERT_TRUE(t.waitFor([&] { return t.textAt(6, 19, "Size═►1000"); })) << t.dump();
    t.send("v");
    ASSERT_TRUE(t.waitForText(4, 3, "      0 │")) << t.dump();

    t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(4)));
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(25).find("F5►Search") != std::string::npos; }))
        << t.dump();
    t.send("Needle");
    t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(5)));
    ASSERT_TRUE(t.waitForText(4, 3, "    500 │4E 65 65 64│6C 65 2E 2E│")) << t.dump();

    t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(5)));
    ASSERT_TRUE(t.waitForText(4, 3, "    903 │4E 65 65 64│")) << t.dump();

    t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(6)));
    ASSERT_TRUE(t.waitFor([&] {
      for (int r = 1; r <= 25; ++r) {
        if (t.rowText(r).find("String \"Needle\" occurs 2 times") != std::string::npos) return true;
      }
      return false;
    })) << t.dump();
    t.send(" ");
    ASSERT_TRUE(t.waitForText(4, 3, "      0 │")) << t.dump() << "count puts the position at 0";
    t.send("x\r");
    EXPECT_EQ(t.waitExit(), 0) << t.dump();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavo::e2e

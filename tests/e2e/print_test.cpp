// Printing in a real terminal: the Print menu, output To: stepped to the
// disk file, Print full file, the completion prompt, and the listing on
// disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/harness.h"
#include "e2e/tavo_screen.h"

namespace tavo::e2e {
namespace {

constexpr int PRINT_MENU_COLUMN = 49;  // the items, inside the frame at 48
constexpr int PRINT_MENU_ROW = 4;

TEST(Print, FullFileToTheDiskFile) {
  std::string dir = (std::filesystem::temp_directory_path() / "tavo-e2e-print-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  dir = std::filesystem::canonical(dir).string();
  std::ofstream(dir + "/DATA.BIN", std::ios::binary) << "ABCDEFGHIJKLMNOPQRST";
  {
    Options o;
    o.workDir = dir;
    o.args = {"/G0", "DATA.BIN"};
    Terminal t(o);
    // With a file open the bar offers View, Edit and Print.
    ASSERT_TRUE(t.waitForText(2, 3, "    setUp           View           Edit          Print"))
        << t.dump();
    t.send("p");
    ASSERT_TRUE(t.waitForText(PRINT_MENU_ROW, PRINT_MENU_COLUMN, " Print full file")) << t.dump();
    EXPECT_TRUE(t.textAt(PRINT_MENU_ROW + 2, PRINT_MENU_COLUMN, " output To:")) << t.dump();
    EXPECT_TRUE(t.textAt(PRINT_MENU_ROW + 2, 48 + 25, "LPT1")) << t.dump();
    EXPECT_TRUE(t.textAt(PRINT_MENU_ROW + 3, 48 + 26, "No ")) << t.dump();
    // Seven steps from LPT1 to the disk file; the menu comes back each time
    // with the next name. Keys typed ahead of a menu are dropped, so each
    // goes once the menu is drawn and the program is quiet.
    const char* names[] = {"LPT2", "LPT3", "COM1", "COM2", "COM3", "COM4", "TAVO-REX.PRN"};
    for (const char* name : names) {
      ASSERT_TRUE(t.waitQuiet(Millis(150))) << t.dump();
      t.send("t");
      int column = 48 + 29 - static_cast<int>(std::string_view(name).size());
      ASSERT_TRUE(t.waitForText(PRINT_MENU_ROW + 2, column, name)) << name << "\n" << t.dump();
    }
    EXPECT_TRUE(t.textAt(PRINT_MENU_ROW + 2, 48 + 12, "...")) << t.dump();
    ASSERT_TRUE(t.waitQuiet(Millis(150))) << t.dump();
    t.send("p");
    // The hint's hard spaces are drawn as no-break spaces.
    ASSERT_TRUE(t.waitForText(25, 1, "F1►Help│Printing Complete►Press\u00A0any\u00A0key│"))
        << t.dump();
    EXPECT_TRUE(t.textAt(21, 3, " Print      20/20")) << t.dump();
    t.send(" ");
    // Back in the bar: the indicator is gone; leave through eXit.
    ASSERT_TRUE(t.waitForText(25, 1, "F1►Help│ESC►eXit")) << t.dump();
    EXPECT_FALSE(t.textAt(20, 3, "─┤ ACTION ├")) << "the indicator is gone\n" << t.dump();
    ASSERT_TRUE(t.waitQuiet(Millis(150))) << t.dump();
    t.send("x\r");
    EXPECT_EQ(t.waitExit(), 0) << t.dump();
  }
  std::string listing = readFile(dir + "/TAVO-REX.PRN");
  EXPECT_EQ(listing.substr(0, 21), "          File Name\xCD\x10");
  EXPECT_NE(listing.find(dir + "/DATA.BIN\r\n"), std::string::npos);
  EXPECT_NE(listing.find("Size\xCD\x10"
                         "20\r\n"),
            std::string::npos);
  EXPECT_NE(listing.find("Start\xCD\x10"
                         "0         End\xCD\x10"
                         "20\r\n"),
            std::string::npos);
  std::string body =
      "\r\n\r\n      0  41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  |ABCDEFGHIJKLMNOP|"
      "\r\n     16  51 52 53 54                                       |QRST            |\x0C";
  ASSERT_GE(listing.size(), body.size());
  EXPECT_EQ(listing.substr(listing.size() - body.size()), body);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavo::e2e

// Choosing a file from the pick list: Setup, File, a name, and the file
// information box showing its name, size, date and time.
#include <gtest/gtest.h>
#include <utime.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "e2e/harness.h"
#include "e2e/tavo_screen.h"

namespace tavo::e2e {
namespace {

// Makes a file of `size` bytes last changed at a local date and time.
void makeFile(const std::string& path, size_t size, int year, int month, int day, int hour,
              int minute) {
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  utimbuf times{std::mktime(&tm), std::mktime(&tm)};
  ::utime(path.c_str(), &times);
}

TEST(PickFile, ChosenFileShowsInTheInformationBox) {
  std::string dir = (std::filesystem::temp_directory_path() / "tavo-e2e-pick-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  makeFile(dir + "/ALPHA.BIN", 10, 2001, 1, 2, 3, 4);
  makeFile(dir + "/REPORT.BIN", 987, 1993, 3, 5, 9, 7);
  {
    Options o;
    o.workDir = dir;
    o.args = {"/G0"};  // no logo animation: keys are never discarded
    Terminal t(o);
    ASSERT_TRUE(waitForMainScreen(t)) << t.dump();
    // setUp is highlighted: Enter opens the Setup menu on "File".
    t.send("\r");
    ASSERT_TRUE(t.waitForText(5, 4, " File        ►")) << t.dump();
    t.send("\r");
    ASSERT_TRUE(t.waitForText(7, 4, "╡ PICK LIST - ")) << t.dump();
    ASSERT_TRUE(t.waitForText(8, 3, " ALPHA.BIN")) << t.dump();
    ASSERT_TRUE(t.waitForText(8, 18, " REPORT.BIN")) << t.dump();
    t.send("\x1b[C\r");
    // The bar is back and offers View, Edit and Print.
    ASSERT_TRUE(t.waitForText(2, 3, "    setUp           View           Edit          Print"))
        << t.dump();
    EXPECT_TRUE(t.waitForText(4, 9, "Data Path═►" + std::filesystem::canonical(dir).string()))
        << t.dump();
    EXPECT_TRUE(t.textAt(5, 14, "File Name═►REPORT.BIN")) << t.dump();
    EXPECT_TRUE(t.textAt(6, 19, "Size═►987")) << t.dump();
    EXPECT_TRUE(t.textAt(7, 19, "Date═►03-05-93")) << t.dump();
    EXPECT_TRUE(t.textAt(8, 19, "Time═►09:07")) << t.dump();
    t.send("x\r");
    EXPECT_EQ(t.waitExit(), 0) << t.dump();
  }
  std::filesystem::remove_all(dir);
}

// In the file list a typed letter jumps to the next name starting with it,
// whatever its case, and a name too long for its item stands whole on the
// list's bottom border while it is highlighted.
TEST(PickFile, ALetterJumpsToALowerCaseNameAndALongNameIsShownWhole) {
  std::string dir = (std::filesystem::temp_directory_path() / "tavo-e2e-pick-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const std::string longName = "quarterly-report-2026-final.txt";
  makeFile(dir + "/ALPHA.BIN", 10, 2001, 1, 2, 3, 4);
  makeFile(dir + "/" + longName, 5, 2001, 1, 2, 3, 4);
  makeFile(dir + "/readme", 7, 2001, 1, 2, 3, 4);
  {
    Options o;
    o.workDir = dir;
    o.args = {"/G0"};
    Terminal t(o);
    ASSERT_TRUE(waitForMainScreen(t)) << t.dump();
    t.send("\r");
    ASSERT_TRUE(t.waitForText(5, 4, " File        ►")) << t.dump();
    t.send("\r");
    // In byte order: ALPHA.BIN, quarterly-..., readme.
    ASSERT_TRUE(t.waitForText(8, 33, " readme")) << t.dump();
    EXPECT_TRUE(t.textAt(8, 18, " quarterly-r»")) << t.dump();
    EXPECT_TRUE(t.textAt(9, 2, "╘═════════════")) << "no name on the border yet\n" << t.dump();
    ASSERT_TRUE(t.waitQuiet(Millis(150))) << t.dump();
    t.send("Q");
    ASSERT_TRUE(t.waitForText(9, 4, "╡ " + longName + " ╞")) << t.dump();
    EXPECT_TRUE(t.textAt(9, 42, "╡ Select the desired FILE to View ╞")) << t.dump();
    ASSERT_TRUE(t.waitQuiet(Millis(150))) << t.dump();
    t.send("R");
    ASSERT_TRUE(t.waitForText(9, 2, "╘═════════════")) << "the border is back\n" << t.dump();
    t.send("\r");
    ASSERT_TRUE(t.waitForText(2, 3, "    setUp           View           Edit          Print"))
        << t.dump();
    EXPECT_TRUE(t.waitForText(5, 14, "File Name═►readme")) << t.dump();
    t.send("x\r");
    EXPECT_EQ(t.waitExit(), 0) << t.dump();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavo::e2e

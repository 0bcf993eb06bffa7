// Printing in a real terminal: the Print menu, output To: stepped to the
// disk file, Print full file, the completion prompt, and the listing on
// disk, UTF-8 in the terminal's UTF-8 locale; a port whose device is
// missing; and a print to a command that reads nothing, stopped by Esc or
// ended with the program by a signal.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/tavo_screen.h"
#include "support/processes.h"

namespace tavo::e2e {
namespace {

using test::processes;

constexpr int PRINT_MENU_COLUMN = 49;  // the items, inside the frame at 48
constexpr int PRINT_MENU_ROW = 4;

std::tm localNow() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  ::localtime_r(&now, &t);
  return t;
}

// Sets a file's last change to a local date and time.
void stamp(const std::string& path, int year, int month, int day, int hour, int minute) {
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

TEST(Print, FullFileToTheDiskFile) {
  std::string dir = (std::filesystem::temp_directory_path() / "tavo-e2e-print-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  dir = std::filesystem::canonical(dir).string();
  std::ofstream(dir + "/DATA.BIN", std::ios::binary) << "ABCDEFGHIJKLMNOPQRST";
  stamp(dir + "/DATA.BIN", 1993, 3, 5, 9, 7);
  std::tm before = localNow();
  std::tm after{};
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
    after = localNow();
    EXPECT_TRUE(t.textAt(21, 3, " Print      20/20")) << t.dump();
    t.send(" ");
    // Back in the bar: the indicator is gone; leave through eXit.
    ASSERT_TRUE(t.waitForText(25, 1, "F1►Help│ESC►eXit")) << t.dump();
    EXPECT_FALSE(t.textAt(20, 3, "─┤ ACTION ├")) << "the indicator is gone\n" << t.dump();
    ASSERT_TRUE(t.waitQuiet(Millis(150))) << t.dump();
    t.send("x\r");
    EXPECT_EQ(t.waitExit(), 0) << t.dump();
  }
  // In the terminal's UTF-8 locale the disk listing is UTF-8 text with the
  // screen's glyphs; its line ends and form feed are as they are.
  std::string listing = readFile(dir + "/TAVO-REX.PRN");
  auto expected = [&](const std::tm& at) {
    char printed[40];
    std::snprintf(printed, sizeof printed, "%02d-%02d-%02d   Time═►%02d:%02d", at.tm_mon + 1,
                  at.tm_mday, at.tm_year % 100, at.tm_hour, at.tm_min);
    return "          File Name═►" + dir +
           "/DATA.BIN\r\n"
           "          File Date═►03-05-93   Time═►09:07    Size═►20\r\n"
           "         Print Date═►" +
           std::string(printed) +
           "   Start═►0         End═►20\r\n"
           "\r\n      0  41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  |ABCDEFGHIJKLMNOP|"
           "\r\n     16  51 52 53 54                                       |QRST            |\x0C";
  };
  EXPECT_TRUE(listing == expected(before) || listing == expected(after)) << listing;
  std::filesystem::remove_all(dir);
}

// Waits up to the time for no process of the group to run.
bool groupEnds(pid_t group, Millis time) {
  const auto deadline = std::chrono::steady_clock::now() + time;
  while (!processes(group, true).empty()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(Millis(10));
  }
  return true;
}

// Ends what is left of a command's process group when a test ends early,
// so that no command outlives the test.
struct GroupGuard {
  pid_t group = -1;
  ~GroupGuard() {
    if (group > 0 && !processes(group, true).empty()) ::kill(-group, SIGKILL);
  }
};

// The generous bound for what should take half a second or so: a check
// that nothing hangs, not a measure of speed.
constexpr Millis HANG_BOUND{5000};

bool anyRowHas(const VirtualScreen& t, std::string_view text) {
  for (int row = 1; row <= t.rows(); ++row) {
    if (t.rowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

// Starts the program on a file far bigger than a pipe holds, with LPT1 a
// command that never reads, and prints the whole file; returns the
// command's process group once the listing is waiting for it.
pid_t startStalledPrint(Terminal& t) {
  if (!t.waitForText(2, 3, "    setUp           View           Edit          Print")) return -1;
  t.send("p");
  if (!t.waitForText(PRINT_MENU_ROW, PRINT_MENU_COLUMN, " Print full file")) return -1;
  if (!t.waitQuiet(Millis(150))) return -1;
  t.send("p");
  if (!t.waitForText(21, 3, " Print ")) return -1;
  std::vector<pid_t> children;
  const auto deadline = std::chrono::steady_clock::now() + DEFAULT_WAIT;
  while ((children = processes(t.pid(), false)).empty() &&
         std::chrono::steady_clock::now() < deadline) {
    t.pumpFor(Millis(10));
  }
  return children.size() == 1 ? children[0] : -1;
}

Options stalledPrintOptions(const std::string& dir) {
  std::ofstream(dir + "/BIG.BIN", std::ios::binary) << std::string(512 * 1024, 'q');
  Options o;
  o.workDir = dir;
  o.args = {"/G0", "BIG.BIN"};
  o.env = {{"TAVO_LPT1", "|sleep 1000"}};
  o.keepModes = true;
  return o;
}

std::string makeTempDir() {
  std::string dir = (std::filesystem::temp_directory_path() / "tavo-e2e-print-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) return {};
  return std::filesystem::canonical(dir).string();
}

// A port whose device this system does not have is named with the
// variable to set, and the Print menu comes back with the program running;
// nothing is created where the device would be.
TEST(Print, AMissingPortSaysWhichVariableToSet) {
  std::string dir = (std::filesystem::temp_directory_path() / "tvXXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  dir = std::filesystem::canonical(dir).string();
  std::ofstream(dir + "/DATA.BIN", std::ios::binary) << "ABCDEFGHIJKLMNOPQRST";
  const std::string device = dir + "/no/lp0";
  {
    Options o;
    o.workDir = dir;
    o.args = {"/G0", "DATA.BIN"};
    o.env = {{"TAVO_LPT1", device}};
    Terminal t(o);
    ASSERT_TRUE(t.waitForText(2, 3, "    setUp           View           Edit          Print"))
        << t.dump();
    t.send("p");
    ASSERT_TRUE(t.waitForText(PRINT_MENU_ROW, PRINT_MENU_COLUMN, " Print full file")) << t.dump();
    ASSERT_TRUE(t.waitQuiet(Millis(150))) << t.dump();
    t.send("p");
    ASSERT_TRUE(t.waitFor([&] {
      return anyRowHas(t, " LPT1 is " + device + ", which this system does not have: ");
    })) << t.dump();
    EXPECT_TRUE(
        anyRowHas(t, " set TAVO_LPT1 (for example TAVO_LPT1='|lp') or choose DISK in output To. "))
        << t.dump();
    EXPECT_FALSE(anyRowHas(t, "NOT READY")) << t.dump();
    ASSERT_TRUE(t.waitQuiet(Millis(150))) << t.dump();
    t.send(" ");
    // Back in the Print menu, which still takes keys.
    ASSERT_TRUE(t.waitFor([&] {
      return !anyRowHas(t, "which this system does not have") &&
             t.textAt(PRINT_MENU_ROW, PRINT_MENU_COLUMN, " Print full file");
    })) << t.dump();
    EXPECT_TRUE(t.running());
    ASSERT_TRUE(t.waitQuiet(Millis(150))) << t.dump();
    t.send("t");
    ASSERT_TRUE(t.waitForText(PRINT_MENU_ROW + 2, 48 + 25, "LPT2")) << t.dump();
    ASSERT_TRUE(t.waitQuiet(Millis(150))) << t.dump();
    t.send("\x1b");
    ASSERT_TRUE(t.waitForText(25, 1, "F1►Help│ESC►eXit")) << t.dump();
    ASSERT_TRUE(t.waitQuiet(Millis(150))) << t.dump();
    t.send("x\r");
    EXPECT_EQ(t.waitExit(), 0) << t.dump();
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/no"));
  std::filesystem::remove_all(dir);
}

TEST(Print, ToACommandThatReadsNothingIsStoppedByEsc) {
  std::string dir = makeTempDir();
  ASSERT_FALSE(dir.empty());
  GroupGuard guard;
  {
    Terminal t(stalledPrintOptions(dir));
    pid_t group = guard.group = startStalledPrint(t);
    ASSERT_GT(group, 0) << t.dump();
    // The program still reads the keyboard: Esc asks, a second Esc stops.
    t.send("\x1b");
    ASSERT_TRUE(t.waitFor([&] { return anyRowHas(t, "ESCAPE pressed."); }, HANG_BOUND)) << t.dump();
    ASSERT_TRUE(t.waitQuiet(Millis(150))) << t.dump();
    t.send("\x1b");
    ASSERT_TRUE(t.waitFor([&] { return anyRowHas(t, "LPT1 (|sleep 1000) was taking no data."); },
                          HANG_BOUND))
        << t.dump();
    EXPECT_TRUE(anyRowHas(t, "Printing was stopped.")) << t.dump();
    EXPECT_TRUE(groupEnds(group, HANG_BOUND)) << "the command is ended";
    ASSERT_TRUE(t.waitQuiet(Millis(150))) << t.dump();
    t.send(" ");
    ASSERT_TRUE(t.waitForText(25, 1, "F1►Help│ESC►eXit")) << t.dump();
    EXPECT_FALSE(t.textAt(20, 3, "─┤ ACTION ├")) << "the indicator is gone\n" << t.dump();
    ASSERT_TRUE(t.waitQuiet(Millis(150))) << t.dump();
    t.send("x\r");
    EXPECT_EQ(t.waitExit(), 0) << t.dump();
    EXPECT_TRUE(t.lineMode()) << "the terminal's modes are back";
  }
  std::filesystem::remove_all(dir);
}

// A signal to end the program acts while the listing waits for its output:
// the program ends at once with the terminal restored, and its command
// with it.
class PrintSignals : public ::testing::TestWithParam<int> {};

TEST_P(PrintSignals, EndTheProgramWhileAPrintWaits) {
  const int sig = GetParam();
  std::string dir = makeTempDir();
  ASSERT_FALSE(dir.empty());
  GroupGuard guard;
  {
    Terminal t(stalledPrintOptions(dir));
    pid_t group = guard.group = startStalledPrint(t);
    ASSERT_GT(group, 0) << t.dump();
    // Well into the wait: the pipe is full and nothing more is drawn.
    ASSERT_TRUE(t.waitQuiet(Millis(300))) << t.dump();
    EXPECT_TRUE(t.textAt(20, 3, "─┤ ACTION ├")) << "the activity box stays\n" << t.dump();
    ::kill(t.pid(), sig);
    EXPECT_EQ(t.waitExit(HANG_BOUND), 128 + sig) << t.dump();
    EXPECT_TRUE(t.lineMode()) << "the terminal's modes are back";
    EXPECT_TRUE(t.cursorVisible()) << t.dump();
    EXPECT_FALSE(t.onAlternateScreen()) << "the shell's screen is back\n" << t.dump();
    EXPECT_EQ(t.cursorColumn(), 1) << t.dump();
    EXPECT_EQ(t.cursorRow(), 1) << "where the shell had it\n" << t.dump();
    EXPECT_TRUE(groupEnds(group, HANG_BOUND)) << "the command ends with the program";
  }
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Ends, PrintSignals, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) {
                           return std::string("SIG") + sigabbrev_np(info.param);
                         });

}  // namespace
}  // namespace tavo::e2e

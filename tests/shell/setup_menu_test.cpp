/*
 * Exercises the setup menu and the file handling behind it on a headless host, with real files in
 * a temporary directory. Each test runs after a full start-up; it queues keys, calls setupCommand
 * or the file functions directly, then compares the shared setup and file state, the screen and
 * the messages shown. Messages are collected by a hook that runs at key reads, so a test that
 * expects a message box also queues a key to answer it. Tests that install their own hook replace
 * this collector.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>

#include "picker/state.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "setup/display.h"
#include "setup/file_state.h"
#include "setup/session.h"
#include "setup/state.h"
#include "shell/main_menu.h"
#include "shell/program.h"
#include "storage/files.h"
#include "support/temp_dir.h"
#include "support/test_program.h"

namespace tavo::setup {
namespace {

using test::ChangeDir;
using test::TempDir;
using test::TestProgram;

struct SetupMenu : ::testing::Test {
  // The order of these members matters: they are destroyed in reverse, so the program goes first,
  // then the directory change, and the temporary directory last.
  TempDir dir;
  std::unique_ptr<ChangeDir> cd;
  TestProgram t;
  std::vector<std::string> messages;

  void SetUp() override {
    dir.mkdir("bin");
    cd = std::make_unique<ChangeDir>(dir.str());
    state().logoDelay = 0;
    // Places the program in the temporary bin directory before start-up, which lets
    // SaveOptionsFromTheMenu check that no option file is written beside it.
    state().programPath = dir.str() + "/bin/tavo-rex";
    shell::startUp({});
    t.host.onReadKey = [this] {
      const screen::MenuWindow& w = screen::messageBoxWindow();
      if (!w.isOpen) return;
      // Reads the first line inside the box. Only the padding on the right is trimmed, so the
      // expected texts keep their leading space. A box adds one entry for each key read while it
      // is open.
      std::string line = t.text(w.top + 1, w.left + 1, w.left + w.width);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      messages.push_back(line);
    };
  }
  // Sets a file's last-change time to a local date and time.
  static void touch(const std::string& path, int year, int month, int day, int hour, int minute) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so March 1993 is stored as 93 and 2. The
    // -1 in tm_isdst lets mktime work out daylight saving for that date.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = -1;
    utimbuf times{std::mktime(&tm), std::mktime(&tm)};
    ::utime(path.c_str(), &times);
  }
  // Redraws the file information box and checks its rows 5 to 8.
  void expectInfoBox(const std::string& name, const std::string& size, const std::string& date,
                     const std::string& time) {
    // Shades the area again first, so that text left from an earlier box cannot satisfy the
    // checks.
    screen::fillDesktop(4, 17);
    showFileInfo();
    // The labels are aligned so that each arrow is in column 24 and each value starts in column
    // 25: a size of 987 fills columns 25 to 27.
    EXPECT_EQ(t.text(5, 14, 24 + static_cast<int>(name.size())), "File Name\xCD\x10" + name);
    EXPECT_EQ(t.text(6, 19, 24 + static_cast<int>(size.size())), "Size\xCD\x10" + size);
    EXPECT_EQ(t.text(7, 19, 32), "Date\xCD\x10" + date);
    EXPECT_EQ(t.text(8, 19, 29), "Time\xCD\x10" + time);
  }
};

TEST_F(SetupMenu, OpensBelowSetupWithTheMonitorName) {
  std::vector<std::string> rows;
  uint8_t nameAttr = 0;
  uint8_t shadow = 0;
  t.host.onReadKey = [&] {
    for (int r = 3; r <= 9; ++r) rows.push_back(t.text(r, 3, 18));
    nameAttr = t.attr(13, 6);
    // One column right of the menu's right border, which is in column 18.
    shadow = t.attr(19, 4);
  };
  t.host.type("<Esc>");
  EXPECT_EQ(setupCommand(), 0);
  // Seven rows mean that the hook ran once; a second key read would have made it fourteen.
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0], "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB");
  EXPECT_EQ(rows[1], "\xBA Data path   \x10\xBA");
  EXPECT_EQ(rows[2],
            "\xBA"
            " File        \x10\xBA");
  EXPECT_EQ(rows[3], "\xBA Monitor EGA+ \xBA");
  EXPECT_EQ(rows[4], "\xBA menu Colors \x10\xBA");
  EXPECT_EQ(rows[5], "\xBA save Options\x10\xBA");
  EXPECT_EQ(nameAttr, 0x97) << "the name in the menu's item colour";
  EXPECT_EQ(shadow, 0x08);
}

TEST_F(SetupMenu, StartsOnFileAndHandsBackKeys) {
  int16_t startedOn = -1;
  t.host.onReadKey = [&] {
    // Records the first key read only; -1 marks that none has come yet. Entries count from 1, so
    // File is 2.
    if (startedOn < 0) startedOn = state().setupMenu.current;
  };
  t.host.type("<Right>");
  // A key without a character comes back as its scan code in the high byte, here 77 for the right
  // arrow; a plain character such as v comes back as itself.
  EXPECT_EQ(setupCommand(), 77 * 256);
  EXPECT_EQ(startedOn, 2);
  EXPECT_FALSE(state().setupMenu.isOpen);
  t.host.type("v");
  EXPECT_EQ(setupCommand(), 'v');
}

TEST_F(SetupMenu, MonitorCyclesAndRebuildsTheScreen) {
  std::vector<std::string> names;
  // Runs before each of the four keys, so names[0] is the name before the first m and names[3] the
  // one after the third, back where the cycle began.
  t.host.onReadKey = [&] { names.push_back(t.text(6, 13, 16)); };
  t.host.type("mmm<Esc>");
  EXPECT_EQ(setupCommand(), 0);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], "EGA+");
  EXPECT_EQ(names[1], "MONO");
  EXPECT_EQ(names[2], "CGA ");
  EXPECT_EQ(names[3], "EGA+");
  EXPECT_EQ(state().display.monitorType, MONITOR_EGA);
  EXPECT_EQ(t.text(1, 3, 10), "\xB5 TAVO-R") << "the main screen is back";
  EXPECT_EQ(t.text(2, 3, 11), "    setUp");
}

TEST_F(SetupMenu, MonitorChangeRecoloursTheMainScreen) {
  uint8_t banner = 0;
  // Overwritten at each key read, so the value that remains was taken before Esc, after m had
  // changed the monitor.
  t.host.onReadKey = [&] { banner = t.attr(3, 1); };
  t.host.type("m<Esc>");
  setupCommand();
  EXPECT_EQ(banner, 0x0F) << "MONO: the background window in monochrome";
  EXPECT_EQ(screen::displayType(), 0);
}

TEST_F(SetupMenu, FileInfoBoxShowsSizeDateAndTime) {
  std::string path = dir.write("REPORT.BIN", std::string(987, 'r'));
  touch(path, 1993, 3, 5, 9, 7);
  fileState().fileName = "REPORT.BIN";
  openSelectedFile();
  ASSERT_TRUE(fileState().file.isOpen());
  expectInfoBox("REPORT.BIN", "987", "03-05-93", "09:07");
  EXPECT_EQ(t.text(4, 9, 19 + static_cast<int>(dir.str().size())), "Data Path\xCD\x10" + dir.str());
  EXPECT_EQ(t.ch(28, 6), 0xB0) << "characters only, the rest stays";
  EXPECT_EQ(t.attr(19, 6), 0x87) << "the cells keep their colours";
  // The path follows 8 leading characters of the title; 11 is the length of the slash and
  // REPORT.BIN.
  EXPECT_EQ(fileState().viewTitle.substr(8, dir.str().size() + 11), dir.str() + "/REPORT.BIN");
  EXPECT_EQ(fileState().position, 0);
  EXPECT_FALSE(fileState().backupMade);
}

TEST_F(SetupMenu, OpeningAnotherFileClosesTheFirstEvenWhenItFails) {
  dir.write("A.BIN", "aaaa");
  fileState().fileName = "A.BIN";
  openSelectedFile();
  ASSERT_TRUE(fileState().file.isOpen());
  fileState().fileName = "MISSING.BIN";
  t.host.type(" ");
  openSelectedFile();
  EXPECT_FALSE(fileState().file.isOpen());
  EXPECT_EQ(fileState().fileSize, 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], " Invalid File Name! - " + dir.str() + "/MISSING.BIN");
  EXPECT_FALSE(fileSelected()) << "no file is selected after a failed open";
  // Index 20 is the first letter of view, which stays lower case, and so no hot key, while no file
  // is selected.
  EXPECT_EQ(shell::menuBarItems().substr(20, 1), "v");
}

TEST_F(SetupMenu, ReadOnlyFilesOpenForReading) {
  std::string path = dir.write("RO.BIN", "data");
  ::chmod(path.c_str(), 0444);
  // The mode bits alone would not stop a superuser from opening the file for writing. The first
  // open fails here and the retry for reading succeeds; the next test arms two failures, so that
  // its retry fails too.
  storage::armFault(storage::Fault::Open, EACCES);  // as for a user without write access
  fileState().fileName = "RO.BIN";
  openSelectedFile();
  EXPECT_TRUE(fileState().file.isOpen());
  EXPECT_TRUE(fileState().readOnly);
  EXPECT_EQ(fileState().fileSize, 4);
  EXPECT_TRUE(messages.empty());
}

TEST_F(SetupMenu, UnreadableFilesAndDevicesAreRefused) {
  dir.write("SECRET.BIN", "data");
  // No right to read or to write, as for a file of another user.
  storage::armFault(storage::Fault::Open, EACCES, 2);
  fileState().fileName = "SECRET.BIN";
  t.host.type(" ");
  openSelectedFile();
  EXPECT_FALSE(fileState().file.isOpen());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], " Invalid File Name! - " + dir.str() + "/SECRET.BIN");

  messages.clear();
  // The null device exists but is not a regular file, so it gets the same message as a file that
  // cannot be opened.
  setDataPath("/dev");
  fileState().fileName = "null";
  t.host.type(" ");
  openSelectedFile();
  EXPECT_FALSE(fileState().file.isOpen()) << "only regular files are opened";
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], " Invalid File Name! - /dev/null");
}

TEST_F(SetupMenu, SaveOptionsFromTheMenu) {
  t.host.setEnv("HOME", dir.mkdir("home"));
  // The o picks save Options, the space answers the message box and Esc leaves the menu.
  t.host.type("o <Esc>");
  EXPECT_EQ(setupCommand(), 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].ends_with("/home/.config/tavo-rex/TAVO-REX.TRO option file updated."))
      << messages[0];
  EXPECT_EQ(dir.read("home/.config/tavo-rex/TAVO-REX.TRO").substr(0, 6), "/CCN\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir.str() + "/bin/TAVO-REX.TRO"))
      << "none beside the program";
}

TEST_F(SetupMenu, FileChosenFromThePickListIsOpened) {
  std::string data = dir.mkdir("data");
  dir.write("data/ALPHA.BIN", "a");
  std::string beta = dir.write("data/BETA.BIN", std::string(300, 'b'));
  touch(beta, 2024, 11, 30, 23, 5);
  setDataPath(data);
  std::string listed;
  t.host.onReadKey = [&] {
    // Keeps the list as first shown, before Right moves from ALPHA.BIN to BETA.BIN.
    if (picker::state().pickList.isOpen && listed.empty()) listed = t.text(8, 3, 30);
  };
  t.host.type("f<Right><Ret>");
  EXPECT_EQ(setupCommand(), 0);
  EXPECT_EQ(listed, " ALPHA.BIN      BETA.BIN    ");
  EXPECT_EQ(fileState().fileName, "BETA.BIN");
  EXPECT_TRUE(fileState().file.isOpen());
  expectInfoBox("BETA.BIN", "300", "11-30-24", "23:05");
}

TEST_F(SetupMenu, DataPathChosenThroughTheDriveAndDirectoryLists) {
  std::string home = dir.mkdir("home");
  dir.mkdir("home/work");
  t.host.setEnv("HOME", home);
  // The drive list: H: (home) chosen by its letter; then "work", then
  // "accept path" on the first entry.
  t.host.type(
      "d"
      "h"
      "<Right><Ret><Home><Ret><Esc>");
  EXPECT_EQ(setupCommand(), 0);
  EXPECT_EQ(fileState().dataPath, home + "/work");
}

TEST_F(SetupMenu, DataPathThatVanishedIsReported) {
  std::string gone = dir.mkdir("gone");
  setDataPath(gone);
  ASSERT_EQ(fileState().dataPath, gone);
  std::filesystem::remove(gone);
  t.host.type(" ");
  // The directory was there for the first call and is gone for this one, so the path is refused
  // and the old value, the same text, remains.
  setDataPath(gone);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], " Unable to find the requested drive-directory.");
  EXPECT_FALSE(fileState().dataPath.empty());
  EXPECT_EQ(fileState().dataPath, gone) << "the previous data path stays, not the root";
}

}  // namespace
}  // namespace tavo::setup

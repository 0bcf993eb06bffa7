// Opening the file to work on: a refusal says why, a failed open leaves no
// file selected anywhere, names are shown in the code page, and the Setup
// menu stays up while its choices are acted on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "picker/state.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "setup/file_state.h"
#include "setup/session.h"
#include "setup/state.h"
#include "shell/main_menu.h"
#include "shell/program.h"
#include "storage/faults.h"
#include "storage/files.h"
#include "support/temp_dir.h"
#include "support/test_program.h"

namespace tavo::setup {
namespace {

namespace fs = std::filesystem;
using test::ChangeDir;
using test::TempDir;
using test::TestProgram;

// What the screen showed while a message box waited for its key.
struct Shown {
  std::string text;        // the box's lines, trimmed, joined with "|"
  bool setupMenuOpen;      // the Setup menu was still up
  std::string menuRow4;    // its "Data path" row, columns 3 to 18
  std::string besideRow4;  // row 4 right of the menu
};

struct FileOpen : ::testing::Test {
  TempDir dir;
  std::unique_ptr<ChangeDir> cd;
  TestProgram t;
  std::vector<Shown> messages;

  void SetUp() override {
    dir.mkdir("bin");
    cd = std::make_unique<ChangeDir>(dir.str());
    state().logoDelay = 0;
    state().programPath = dir.str() + "/bin/tavo-rex";
    shell::startUp({});
    t.host.onReadKey = [this] { record(); };
  }
  void record() {
    const screen::MenuWindow& w = screen::messageBoxWindow();
    if (!w.isOpen) return;
    std::string s;
    for (int r = w.top + 1; r <= w.top + w.rows; ++r) {
      std::string line = t.text(r, w.left + 1, w.left + w.width);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (!s.empty()) s += "|";
      s += line;
    }
    messages.push_back({s, state().setupMenu.isOpen, t.text(4, 3, 18), t.text(4, 20, 78)});
  }
  void open(const std::string& name) {
    fileState().fileName = name;
    openSelectedFile();
  }
  // The information box as the main loop draws it: rows 4 to 8, columns 9
  // to 40.
  std::vector<std::string> infoBox() {
    screen::fillDesktop(4, 17);
    showFileInfo();
    std::vector<std::string> rows;
    for (int r = 4; r <= 8; ++r) rows.push_back(t.text(r, 9, 40));
    return rows;
  }
};

TEST_F(FileOpen, ARefusedFileSaysWhyAndLeavesNoFileSelected) {
  dir.write("GOOD.BIN", "good");
  dir.write("GOOD.BK!", "old");
  dir.write("SECRET.BIN", "data");
  dir.mkdir("sub");
  ASSERT_EQ(::mkfifo((dir.str() + "/fifo").c_str(), 0600), 0);
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  struct Case {
    std::string dataPath;
    std::string name;
    int deniedOpens;  // opens refused as for a user without the rights
    std::string reason;
  };
  const Case cases[] = {
      {dir.str(), "MISSING.BIN", 0, "No such file or directory"},
      {dir.str(), "SECRET.BIN", 2, "Permission denied"},
      {dir.str(), "fifo", 0, "is a FIFO"},
      {dir.str(), "sub", 0, "is a directory"},
      {dir.str(), "dangling", 0, "is a link that leads nowhere"},
      {"/dev", "null", 0, "is a device"},
      {dir.str(), "", 0, "no file name given"},
  };
  const std::string blankRow(32, static_cast<char>(screen::backgroundChar()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setDataPath(dir.str());
    open("GOOD.BIN");
    ASSERT_TRUE(fileState().file.isOpen());
    ASSERT_EQ(infoBox()[1].substr(5, 19), "File Name\xCD\x10GOOD.BIN");

    setDataPath(c.dataPath);
    messages.clear();
    if (c.deniedOpens > 0) storage::armFault(storage::Fault::Open, EACCES, c.deniedOpens);
    t.host.type(" ");
    open(c.name);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text,
              " Invalid File Name! - " + storage::joinPath(c.dataPath, c.name) + "| " + c.reason);

    const FileState& f = fileState();
    EXPECT_FALSE(f.file.isOpen());
    EXPECT_FALSE(fileSelected());
    EXPECT_EQ(shell::menuBarItems().substr(20, 1), "v") << "View is not offered";
    EXPECT_EQ(shell::menuBarItems().substr(35, 1), "e");
    EXPECT_EQ(shell::menuBarItems().substr(49, 1), "p");
    EXPECT_EQ(f.fileSize, 0);
    EXPECT_TRUE(f.backupName.empty()) << "no backup of an earlier file stays offered";
    EXPECT_FALSE(f.backupMade);
    EXPECT_EQ(f.viewTitle, "\xB4 FILE\xCD\x10" + std::string(65, '\xC4'));
    std::vector<std::string> box = infoBox();
    for (int r = 1; r <= 4; ++r)
      EXPECT_EQ(box[static_cast<size_t>(r)], blankRow) << "row " << r + 4;
  }
}

TEST_F(FileOpen, NamesAndPathsAreShownInTheCodePage) {
  // "dàta" and "café~.bin": à is 85h and é 82h in the code page, and "~",
  // which would end a message line, shows as ≈ (F7h).
  std::string data = dir.mkdir("d\xC3\xA0ta");
  setDataPath(data);
  dir.write("d\xC3\xA0ta/caf\xC3\xA9~.bin", "12345");
  open("caf\xC3\xA9~.bin");
  ASSERT_TRUE(fileState().file.isOpen());
  std::string shownDir = dir.str() + "/d\x85ta";
  std::vector<std::string> box = infoBox();
  EXPECT_EQ(t.text(4, 20, 19 + static_cast<int>(shownDir.size())), shownDir);
  EXPECT_EQ(box[1].substr(5, 20),
            "File Name\xCD\x10"
            "caf\x82\xF7.bin");
  EXPECT_NE(fileState().viewTitle.find(shownDir + "/caf\x82\xF7.bin \xC3"), std::string::npos);

  t.host.type(" ");
  open("nov\xC3\xA9~.bin");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text,
            " Invalid File Name! - " + shownDir + "/nov\x82\xF7.bin| No such file or directory");
}

TEST_F(FileOpen, SetupFileReportsAFailedOpenOverTheOpenMenu) {
  dir.write("A.BIN", "a");
  storage::armFault(storage::Fault::Open, EACCES, 2);
  t.host.type("f<Ret> ");
  EXPECT_EQ(setupCommand(), 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, " Invalid File Name! - " + dir.str() + "/A.BIN| Permission denied");
  EXPECT_TRUE(messages[0].setupMenuOpen) << "the menu the choice came from is still up";
  EXPECT_EQ(messages[0].menuRow4, "\xBA Data path   \x10\xBA");
  EXPECT_FALSE(state().setupMenu.isOpen) << "and closed afterwards";
  EXPECT_FALSE(fileState().file.isOpen());
}

// The directory the data path is being chosen in is removed while the
// directory list shows it; "accept path" then reports it, over the Setup
// menu without writing into it, and keeps the data path that was.
TEST_F(FileOpen, AcceptingARemovedDirectoryKeepsThePreviousDataPath) {
  std::string home = dir.mkdir("home");
  std::string work = dir.mkdir("home/work");
  t.host.setEnv("HOME", home);
  std::string lastRow4;  // beside the menu, when it ran last
  ASSERT_EQ(fileState().dataPath, dir.str());
  t.host.onReadKey = [&] {
    if (picker::state().pickList.isOpen && picker::state().path == work && fs::exists(work)) {
      fs::remove(work);
    }
    record();
    if (state().setupMenu.isOpen) lastRow4 = t.text(4, 20, 78);
  };
  // Drive H:, "work", then "accept path"; a key for the message, then Esc.
  t.host.type("dh<Right><Ret><Ret> <Esc>");
  EXPECT_EQ(setupCommand(), 0);
  ASSERT_FALSE(fs::exists(work));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, " Unable to find the requested drive-directory.");
  EXPECT_TRUE(messages[0].setupMenuOpen);
  EXPECT_EQ(messages[0].menuRow4, "\xBA Data path   \x10\xBA") << "the menu is not written over";
  EXPECT_EQ(messages[0].besideRow4.substr(0, work.size()), work)
      << "the box shows the rejected path beside the menu";
  EXPECT_EQ(fileState().dataPath, dir.str()) << "the previous data path stays";
  EXPECT_EQ(storage::currentDirectory(), dir.str()) << "and is current again";
  std::string kept = dir.str();
  kept.resize(59, static_cast<char>(screen::backgroundChar()));
  EXPECT_EQ(lastRow4, kept) << "the box shows the data path kept, and nothing of the other";
}

TEST_F(FileOpen, TheBoxShowsTheAcceptedPathAloneWhenTheMenuComesBack) {
  std::string home = dir.mkdir("home");
  std::string work = dir.mkdir("home/work");
  t.host.setEnv("HOME", home);
  std::string lastRow4;
  t.host.onReadKey = [&] {
    if (state().setupMenu.isOpen) lastRow4 = t.text(4, 20, 78);
  };
  // Drive H:, "work", "accept path", Esc in the menu that comes back.
  t.host.type("dh<Right><Ret><Ret><Esc>");
  EXPECT_EQ(setupCommand(), 0);
  ASSERT_EQ(fileState().dataPath, work);
  std::string shown = work;
  shown.resize(59, static_cast<char>(screen::backgroundChar()));
  EXPECT_EQ(lastRow4, shown) << "no dots or path left from browsing";
}

TEST_F(FileOpen, ADataPathThatCannotBeEnteredKeepsThePreviousOne) {
  std::string keep = dir.mkdir("keep");
  setDataPath(keep);
  ASSERT_EQ(fileState().dataPath, keep);
  struct Case {
    std::string path;
  };
  const Case cases[] = {{dir.str() + "/missing"}, {dir.write("plain", "x")}, {""}};
  for (const Case& c : cases) {
    ASSERT_EQ(storage::changeDirectory(dir.str()), 0) << "as after browsing elsewhere";
    t.host.type(" ");
    setDataPath(c.path);
    EXPECT_EQ(fileState().dataPath, keep) << c.path;
    EXPECT_EQ(storage::currentDirectory(), keep) << c.path;
  }
  EXPECT_EQ(messages.size(), std::size(cases));
}

}  // namespace
}  // namespace tavo::setup

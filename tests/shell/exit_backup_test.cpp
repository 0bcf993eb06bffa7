// The eXit menu offers to erase the backup of the open file only: never the
// open file itself, never a backup left from an earlier file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "screen/messages.h"
#include "setup/file_state.h"
#include "setup/state.h"
#include "shell/commands.h"
#include "shell/program.h"
#include "shell/state.h"
#include "support/temp_dir.h"
#include "support/test_program.h"

namespace tavo::shell {
namespace {

namespace fs = std::filesystem;
using test::ChangeDir;
using test::TempDir;
using test::TestProgram;

struct ExitBackup : ::testing::Test {
  TempDir dir;
  std::unique_ptr<ChangeDir> cd;
  TestProgram t;
  std::vector<std::string> menus;     // the eXit menu's second row, each time it ran
  std::vector<std::string> messages;  // the first line of each message box

  void SetUp() override {
    cd = std::make_unique<ChangeDir>(dir.str());
    setup::state().logoDelay = 0;
    startUp({});
    t.host.onReadKey = [this] {
      const screen::MenuWindow& m = screen::messageBoxWindow();
      if (m.isOpen) {
        std::string line = t.text(m.top + 1, m.left + 1, m.left + m.width);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        messages.push_back(line);
      } else if (state().exitMenu.isOpen) {
        menus.push_back(t.text(5, 57, 75));
      }
    };
  }
  void open(const std::string& name) {
    setup::fileState().fileName = name;
    setup::openSelectedFile();
  }
};

constexpr const char* BOTH_ITEMS = " Erase Backup file ";
const std::string ONE_ITEM(19, '\xCD');  // the bottom frame right below "Return to DOS"

TEST_F(ExitBackup, OnlyTheBackupOfTheOpenFileIsOffered) {
  struct Case {
    const char* label;
    std::vector<std::string> files;  // made before opening
    std::vector<std::string> opens;  // opened in turn; a missing one fails
    const char* hardLink;            // made to the last opened file, or none
    std::string menu;
  };
  const Case cases[] = {
      {"the open file's backup exists", {"A.BIN", "A.BK!"}, {"A.BIN"}, nullptr, BOTH_ITEMS},
      {"the open file is itself named like a backup",
       {"data.BK!"},
       {"data.BK!"},
       nullptr,
       ONE_ITEM},
      {"the backup name is another name of the open file", {"X.BIN"}, {"X.BIN"}, "X.BK!", ONE_ITEM},
      {"the last open failed", {"B.BIN", "B.BK!"}, {"B.BIN", "MISSING.BIN"}, nullptr, ONE_ITEM},
      {"no file was ever opened", {"C.BK!"}, {}, nullptr, ONE_ITEM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const std::string& f : c.files) dir.write(f, "bytes");
    for (const std::string& name : c.opens) {
      if (!fs::exists(dir.path() / name)) t.host.type(" ");  // answers the failed open's message
      open(name);
    }
    ASSERT_EQ(t.host.keysLeft(), 0u);
    if (c.hardLink != nullptr)
      fs::create_hard_link(dir.path() / c.opens.back(), dir.path() / c.hardLink);
    menus.clear();
    t.host.type("<Esc>");
    EXPECT_EQ(exitMenu(), 0);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0], c.menu);
    for (const std::string& f : c.files) EXPECT_TRUE(fs::exists(dir.path() / f)) << f;
    setup::fileState().file.close();
    setup::fileState().fileName.clear();
  }
}

TEST_F(ExitBackup, TheOpenFileSurvivesAnEraseChosenAfterTheMenuWasDrawn) {
  // The menu offers A.BK!; before the choice, data.BK! is opened instead.
  dir.write("A.BIN", "a");
  dir.write("A.BK!", "old");
  dir.write("data.BK!", "keep me");
  open("A.BIN");
  bool swapped = false;
  t.host.onReadKey = [&] {
    const screen::MenuWindow& m = screen::messageBoxWindow();
    if (m.isOpen) messages.push_back(t.text(m.top + 1, m.left + 1, m.left + 24));
    if (state().exitMenu.isOpen && !swapped) {
      swapped = true;
      open("data.BK!");
    }
  };
  t.host.type("e <Esc>");
  EXPECT_EQ(exitMenu(), 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], " .BK! file not present. ");
  EXPECT_EQ(dir.read("data.BK!"), "keep me");
  EXPECT_TRUE(fs::exists(dir.path() / "A.BK!"));
}

TEST_F(ExitBackup, TheErasedBackupIsNamedInTheCodePage) {
  dir.write("caf\xC3\xA9~.bin", "a");
  dir.write("caf\xC3\xA9~.BK!", "old");
  open("caf\xC3\xA9~.bin");
  t.host.type("e <Esc>");
  EXPECT_EQ(exitMenu(), 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], " File " + dir.str() + "/caf\x82\xF7.BK! erased.");
  EXPECT_FALSE(fs::exists(dir.path() / "caf\xC3\xA9~.BK!"));
  EXPECT_TRUE(fs::exists(dir.path() / "caf\xC3\xA9~.bin"));
}

}  // namespace
}  // namespace tavo::shell

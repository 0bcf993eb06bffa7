// A disk that is not ready in any disk operation shows the red DISK NOT
// READY line: Retry repeats the operation, Abort leaves through the leave
// sequence, also when the leave sequence itself finds the disk not ready.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "picker/state.h"
#include "screen/messages.h"
#include "setup/file_state.h"
#include "setup/session.h"
#include "setup/state.h"
#include "shell/commands.h"
#include "shell/program.h"
#include "shell/state.h"
#include "storage/faults.h"
#include "storage/files.h"
#include "support/temp_dir.h"
#include "support/test_program.h"
#include "terminal/headless_host.h"

namespace tavo::shell {
namespace {

namespace fs = std::filesystem;
using storage::Fault;
using test::ChangeDir;
using test::TempDir;
using test::TestProgram;

constexpr const char* DISK_LINE = "    DISK NOT READY. \xBA [R]etry \xB3 [A]bort \xB3";

struct DiskNotReady : ::testing::Test {
  TempDir dir;
  std::unique_ptr<ChangeDir> cd;
  TestProgram t;
  int linesShown = 0;  // keys read while the red line was up
  std::vector<std::string> messages;
  std::vector<std::string> menus;  // the eXit menu's second row
  bool pickListShown = false;
  std::string pickListFirst;

  void SetUp() override {
    dir.mkdir("data");
    dir.write("data/A.BIN", "a");
    cd = std::make_unique<ChangeDir>(dir.str());
    setup::state().logoDelay = 0;
    startUp({});
    t.host.onReadKey = [this] {
      if (t.text(25, 1, 41) == DISK_LINE && t.attr(1, 25) == 0x4F) ++linesShown;
      const screen::MenuWindow& m = screen::messageBoxWindow();
      if (m.isOpen) messages.push_back(t.text(m.top + 1, m.left + 1, m.left + 30));
      if (state().exitMenu.isOpen) menus.push_back(t.text(5, 57, 75));
      if (picker::state().pickList.isOpen && !pickListShown) {
        pickListShown = true;
        pickListFirst = t.text(8, 3, 16);
      }
    };
  }
  void openFile() {
    setup::setDataPath(dir.str() + "/data");
    setup::fileState().fileName = "A.BIN";
    setup::openSelectedFile();
    ASSERT_TRUE(setup::fileState().file.isOpen());
  }
};

TEST_F(DiskNotReady, RetryRepeatsEveryDiskOperation) {
  struct Case {
    const char* label;
    Fault fault;
    std::function<void()> prepare;  // before the fault is armed
    std::function<void()> run;
    std::function<bool()> done;
  };
  const std::string data = dir.str() + "/data";
  const Case cases[] = {
      {"reading the file list", Fault::ListDirectory, [&] { setup::setDataPath(data); },
       [&] {
         // The Setup menu, File; Retry; Esc in the list and in the menu.
         t.host.type("fr<Esc><Esc>");
         setup::setupCommand();
       },
       [&] { return pickListShown && pickListFirst == " A.BIN        "; }},
      {"changing to the data path", Fault::ChangeDir, [] {},
       [&] {
         t.host.type("r");
         setup::setDataPath(data);
       },
       [&] {
         return setup::fileState().dataPath == data && storage::currentDirectory() == data &&
                messages.empty();
       }},
      {"looking for the backup", Fault::Stat,
       [&] {
         openFile();
         dir.write("data/A.BK!", "old");
       },
       [&] {
         t.host.type("r<Esc>");
         exitMenu();
       },
       [&] { return menus.size() == 1 && menus[0] == " Erase Backup file "; }},
      {"erasing the backup", Fault::Remove,
       [&] {
         openFile();
         dir.write("data/A.BK!", "old");
       },
       [&] {
         // Erase, Retry, a key for the message, Esc in the menu.
         t.host.type("er <Esc>");
         exitMenu();
       },
       [&] { return !fs::exists(dir.path() / "data/A.BK!"); }},
  };
  for (const Case& c : cases) {
    for (int err : {EIO, ENOMEDIUM}) {
      SCOPED_TRACE(std::string(c.label) + " " + std::to_string(err));
      c.prepare();
      linesShown = 0;
      pickListShown = false;
      messages.clear();
      menus.clear();
      storage::armFault(c.fault, err);
      c.run();
      EXPECT_EQ(linesShown, 1);
      EXPECT_TRUE(c.done());
      EXPECT_EQ(t.host.keysLeft(), 0u);
      storage::resetFaults();
      setup::fileState().file.close();
      setup::setDataPath(dir.str());
    }
  }
}

// The leave sequence after Abort is the one Return to DOS runs: the same
// picture, cursor and screen state, the file closed and the starting
// directory current again, status 0.
TEST_F(DiskNotReady, AbortLeavesThroughTheLeaveSequence) {
  openFile();
  ASSERT_EQ(storage::changeDirectory(dir.str() + "/data"), 0);
  storage::armFault(Fault::Remove, EIO);
  t.host.type("a");
  int status = -1;
  try {
    storage::removeFile(dir.str() + "/data/A.BIN");
    ADD_FAILURE() << "Abort must end the program";
  } catch (const terminal::HeadlessExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(linesShown, 1);
  EXPECT_TRUE(fs::exists(dir.path() / "data/A.BIN")) << "the failing operation is never finished";
  EXPECT_FALSE(setup::fileState().file.isOpen());
  EXPECT_EQ(storage::currentDirectory(), dir.str());
  EXPECT_EQ(t.text(24, 2, 11), "\xB5 TAVO-REX") << "the title line on row 24";
  EXPECT_EQ(t.text(25, 1, 15), "\x11!\x10Please\xFFWait\xB3") << "the hint line is put back first";
  const terminal::ScreenMemory after = t.host.screen();
  const std::string picture = t.rows(1, 25);
  EXPECT_EQ(after.cursorShape, terminal::CURSOR_UNDERLINE);
  EXPECT_TRUE(after.blink);
  for (const auto& cell : after.cells) EXPECT_EQ(cell.attr & 0x80, 0);

  // Return to DOS from here leaves the same picture and state.
  try {
    quitProgram();
  } catch (const terminal::HeadlessExit& e) {
    EXPECT_EQ(e.status, 0);
  }
  const terminal::ScreenMemory& normal = t.host.screen();
  EXPECT_EQ(after.cursorColumn, normal.cursorColumn);
  EXPECT_EQ(after.cursorRow, normal.cursorRow);
  EXPECT_EQ(t.rows(1, 25), picture);
}

TEST_F(DiskNotReady, AbortWhileLeavingFinishesTheLeave) {
  ASSERT_EQ(storage::changeDirectory(dir.str() + "/data"), 0);
  // Going back to the starting directory finds the disk not ready, again
  // and again; Abort there must not start the leave sequence over.
  storage::armFault(Fault::ChangeDir, EIO, 5);
  t.host.type("a");
  int status = -1;
  try {
    quitProgram();
  } catch (const terminal::HeadlessExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(linesShown, 1);
  EXPECT_EQ(t.host.keysRead(), 1u);
}

}  // namespace
}  // namespace tavo::shell

/*
 * Drives the main loop with queued keys on a headless terminal and checks which command runs, what
 * the screen shows and how the program ends. The fixture starts the program anew for each test,
 * which then queues its keys before calling mainLoopPass, since a pass reads them as it goes.
 * Pictures that last only while a menu or prompt waits are caught in the onReadKey hook. The
 * command number and pending result live in the shell state and carry over from one pass to the
 * next. The device tests arm storage faults and answer the resulting prompt through the same key
 * queue.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "screen/messages.h"
#include "screen/screen.h"
#include "setup/file_state.h"
#include "setup/state.h"
#include "shell/commands.h"
#include "shell/main_menu.h"
#include "shell/program.h"
#include "shell/state.h"
#include "storage/files.h"
#include "support/test_program.h"
#include "terminal/headless_host.h"

namespace tavo::shell {
namespace {

using test::TestProgram;
namespace fs = std::filesystem;

struct MainLoop : ::testing::Test {
  TestProgram t;
  void SetUp() override {
    setup::state().logoDelay = 0;
    startUp({});
  }
  // Makes a small file and opens it as the file to work on.
  static void openFile(const fs::path& path) {
    // The unnamed stream is destroyed at the end of the statement, so the bytes are written and
    // the file closed before the program opens it.
    std::ofstream(path) << "data";
    setup::setDataPath(path.parent_path().string());
    setup::fileState().fileName = path.filename().string();
    setup::openSelectedFile();
    // A failed assertion returns from this helper only; the calling test records the failure and
    // carries on.
    ASSERT_TRUE(setup::fileState().file.isOpen());
  }
  // Runs the loop until the process ends; returns the exit status.
  int runUntilExit() {
    // The loop has no end of its own, so the queued keys must lead to the exit, which the headless
    // host reports by throwing.
    try {
      for (;;) mainLoopPass();
    } catch (const terminal::HeadlessExit& e) {
      return e.status;
    }
  }
};

// A special key arrives as its scan code times 256, a typed character as its plain code. Commands
// run from 1, Setup, to 5, eXit. Thus 18 * 256, Alt+E, gives 3 whatever is current, while Left
// (75) and Right (77) step from the current command and wrap: Left from 1 gives 5, Right from 5
// gives 1. A result of 0 keeps the current command, and keys that mean nothing here give 0.
TEST(DecodeResult, KeysHandedBackChooseCommands) {
  struct Case {
    uint16_t result;
    int current;
    int command;
  };
  const Case cases[] = {
      {0, 3, 3},        {18 * 256, 1, 3}, {22 * 256, 4, 1}, {25 * 256, 1, 4}, {45 * 256, 1, 5},
      {47 * 256, 1, 2}, {68 * 256, 2, 5}, {75 * 256, 1, 5}, {75 * 256, 3, 2}, {77 * 256, 5, 1},
      {77 * 256, 2, 3}, {72 * 256, 2, 0}, {27, 1, 5},       {'x', 1, 5},      {'X', 1, 5},
      {'e', 1, 3},      {'P', 1, 4},      {'u', 3, 1},      {'v', 1, 2},      {'V', 1, 2},
      {10, 1, 0},       {2, 1, 0},        {13, 1, 0},       {16, 1, 0},       {'q', 1, 0},
      {0x9200, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeResult(c.result, c.current), c.command)
        << std::hex << c.result << " " << c.current;
  }
}

// With no file open, a single Right in the bar passes over View, Edit and Print. One pass reads
// all three keys: two in the bar and the Esc in the eXit menu.
TEST_F(MainLoop, RightFromSetupGoesStraightToExitWithoutAFile) {
  int16_t exitCurrentShown = -1;
  std::string exitItem;
  t.host.onReadKey = [&] {
    if (state().exitMenu.isOpen) {
      exitCurrentShown = state().exitMenu.current;
      exitItem = t.text(4, 57, 71);
    }
  };
  t.host.type("<Right><Ret><Esc>");
  mainLoopPass();
  EXPECT_EQ(state().commandNumber, COMMAND_EXIT);
  EXPECT_EQ(exitItem, " Return to DOS ");
  EXPECT_EQ(exitCurrentShown, 1);
  EXPECT_EQ(state().pendingResult, 0) << "Esc in the eXit menu returns 0";
  EXPECT_EQ(t.host.keysLeft(), 0u);
}

TEST_F(MainLoop, EscapeInTheBarRunsExitAndReturnToDosEnds) {
  std::string start = storage::currentDirectory();
  fs::path elsewhere = fs::temp_directory_path();
  // Leaves the starting directory first; otherwise the check after the exit would hold even if
  // nothing were restored.
  ASSERT_EQ(storage::changeDirectory(elsewhere.string()), 0);
  t.host.type("<Esc><Ret>");
  EXPECT_EQ(runUntilExit(), 0);
  EXPECT_EQ(storage::currentDirectory(), start) << "the starting directory is current again";
  const terminal::ScreenMemory& m = t.host.screen();
  EXPECT_EQ(m.cursorColumn, 1);
  EXPECT_EQ(m.cursorRow, 24);
  EXPECT_EQ(m.cursorShape, terminal::CURSOR_UNDERLINE);
  EXPECT_TRUE(m.blink) << "blinking switched back on";
  // With blinking on, bit 80h of an attribute makes the cell flash instead of brightening its
  // background, so no cell may still carry it.
  for (const auto& cell : m.cells) EXPECT_EQ(cell.attr & 0x80, 0);
  EXPECT_EQ(t.text(25, 1, 15), "\x11!\x10Please\xFFWait\xB3");
  EXPECT_EQ(t.text(24, 2, 11), "\xB5 TAVO-REX");
  EXPECT_EQ(t.text(1, 3, 10), "\xB5 TAVO-R") << "the last picture stays";
}

TEST_F(MainLoop, F10InTheBarDoesNothing) {
  t.host.type("<F10>");
  mainLoopPass();
  EXPECT_EQ(state().commandNumber, 0);
  EXPECT_FALSE(state().choiceMade);
}

TEST_F(MainLoop, RightHandedBackFromExitRunsSetupWithoutTheBar) {
  state().commandNumber = COMMAND_EXIT;
  // Stands for a Right handed back by the eXit menu, which wraps from command 5 to command 1.
  state().pendingResult = 77 * 256;
  bool barRan = false;
  // A key read while the Setup menu is closed would mean that the bar was waiting for it.
  t.host.onReadKey = [&] { barRan |= !setup::state().setupMenu.isOpen; };
  t.host.type("<Esc>");  // leaves the Setup menu
  mainLoopPass();
  EXPECT_EQ(state().commandNumber, COMMAND_SETUP);
  EXPECT_FALSE(barRan) << "the bar was not run";
  EXPECT_EQ(state().commandColumn, 3);
}

TEST_F(MainLoop, LeftInTheExitMenuMovesToPrint) {
  t.host.type("x<Left><Esc>");
  mainLoopPass();  // the bar: x chooses eXit, whose menu hands back Left; Esc leaves Print
  EXPECT_EQ(state().pendingResult, 75 * 256);
  // Takes up the Left still pending: one step down from eXit, 5, is Print, 4.
  mainLoopPass();
  EXPECT_EQ(state().commandNumber, COMMAND_PRINT);
  EXPECT_EQ(state().commandColumn, 48);
}

TEST_F(MainLoop, TypedLettersAndAltLettersStartCommands) {
  struct Case {
    const char* keys;
    int command;
  };
  // View, Edit and Setup run until Esc.
  const Case cases[] = {{"v<Esc>", COMMAND_VIEW},
                        {"e<Esc>", COMMAND_EDIT},
                        {"p<Esc>", COMMAND_PRINT},
                        {"u<Esc>", COMMAND_SETUP},
                        {"<A-v><Esc>", COMMAND_VIEW},
                        {"<A-e><Esc>", COMMAND_EDIT},
                        {"<A-p><Esc>", COMMAND_PRINT},
                        {"<A-u><Esc>", COMMAND_SETUP},
                        {"<End><Home><Ret><Esc>", COMMAND_SETUP}};
  for (const Case& c : cases) {
    // Clears what the previous case left, so that a pass that starts nothing cannot match by
    // accident.
    state().commandNumber = 0;
    t.host.type(c.keys);
    mainLoopPass();
    EXPECT_EQ(state().commandNumber, c.command) << c.keys;
    EXPECT_EQ(t.host.keysLeft(), 0u) << c.keys;
  }
}

TEST_F(MainLoop, AfterACommandTheBarShowsItHighlighted) {
  t.host.type("v<Esc>");
  mainLoopPass();
  uint8_t viewAttr = 0;
  t.host.onReadKey = [&] { viewAttr = t.attr(18, 2); };
  // The second pass needs a key only so that the hook runs while the bar is drawn; F10 chooses
  // nothing.
  t.host.type("<F10>");
  mainLoopPass();
  EXPECT_EQ(viewAttr, 0x9F) << "View, chosen last, is highlighted";
}

// The x is read in the bar and records nothing. The four entries come from Down, Ret, the k that
// answers the message, and Esc, so seen[0] is the menu before erasing, seen[2] the message and
// seen[3] the menu afterwards.
TEST_F(MainLoop, ExitMenuOffersAndErasesTheBackup) {
  fs::path dir = fs::temp_directory_path() / ("tavo-exit-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path backup = dir / "REPORT.BK!";
  std::ofstream(backup) << "old";
  // The backup already lies beside the file at this point, and opening the file fills in
  // backupName.
  openFile(dir / "REPORT.BIN");
  ASSERT_EQ(setup::fileState().backupName, backup.string());
  setup::fileState().backupMade = true;
  std::vector<std::string> seen;
  // What each key read sees: the message box, else the eXit menu.
  t.host.onReadKey = [&] {
    if (screen::messageBoxWindow().isOpen) {
      seen.push_back(t.text(21, 3, 78));
    } else if (state().exitMenu.isOpen) {
      seen.push_back(t.text(4, 57, 75) + "|" + t.text(5, 57, 75));
    }
  };
  t.host.type("x<Down><Ret>k<Esc>");
  mainLoopPass();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], " Return to DOS     | Erase Backup file ");
  std::string message = " File " + backup.string() + " erased. ";
  EXPECT_EQ(seen[2].substr(0, message.size()), message);
  // Row 5 now holds the menu's lower border, 19 columns of it from 57 to 75, where the second item
  // was.
  EXPECT_EQ(seen[3], " Return to DOS     |" + std::string(19, '\xCD')) << "one item left";
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_FALSE(setup::fileState().backupMade);
  fs::remove_all(dir);
}

TEST_F(MainLoop, EraseOfAVanishedBackupSaysItIsNotPresent) {
  fs::path dir = fs::temp_directory_path() / ("tavo-exit2-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path backup = dir / "X.BK!";
  std::ofstream(backup) << "old";
  openFile(dir / "X.BIN");
  ASSERT_EQ(setup::fileState().backupName, backup.string());
  std::string message;
  t.host.onReadKey = [&] {
    // Removes the backup when the menu reads its key, after the item has been offered and before
    // the e is acted on.
    if (state().exitMenu.isOpen && fs::exists(backup)) fs::remove(backup);
    if (screen::messageBoxWindow().isOpen) message = t.text(21, 3, 26);
  };
  t.host.type("xek<Esc>");
  mainLoopPass();
  EXPECT_EQ(message, " .BK! file not present. ");
  fs::remove_all(dir);
}

struct DeviceError : MainLoop {
  fs::path file;
  void SetUp() override {
    // The override replaces the base set-up, so the program is started only because of this call.
    MainLoop::SetUp();
    file = fs::temp_directory_path() / ("tavo-dev-" + std::to_string(::getpid()));
  }
  // Removing a file that does not exist is no error, which the test that never creates it relies
  // on.
  void TearDown() override { fs::remove(file); }
};

TEST_F(DeviceError, RetryRepeatsTheOperation) {
  std::string line;
  uint8_t lineAttr = 0;
  uint8_t lastAttr = 0;
  t.host.onReadKey = [&] {
    line = t.text(25, 1, 41);
    lineAttr = t.attr(79, 25);
    lastAttr = t.attr(80, 25);
  };
  std::string hintsBefore = t.text(25);
  storage::File f;
  ASSERT_EQ(f.open(file.string(), storage::File::Mode::WriteTruncate), 0);
  // Two failures bring two prompts, answered by r and R to cover both cases; the third attempt
  // goes through and the write returns 0.
  storage::armFault(storage::Fault::Write, EIO, 2);
  t.host.type("rR");
  int beeps = t.host.beeps();
  EXPECT_EQ(f.write("data", 4), 0);
  f.close();
  EXPECT_EQ(line, "    DISK NOT READY. \xBA [R]etry \xB3 [A]bort \xB3");
  EXPECT_EQ(lineAttr, 0x4F);
  EXPECT_NE(lastAttr, 0x4F) << "column 80 is left as it was";
  EXPECT_EQ(t.host.beeps(), beeps + 4) << "two beeps each time";
  EXPECT_EQ(t.text(25), hintsBefore) << "the hint line is put back";
  std::ifstream in(file);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "data");
}

TEST_F(DeviceError, PrinterAbortLeavesTheProgram) {
  std::string line;
  t.host.onReadKey = [&] { line = t.text(25, 1, 41); };
  storage::File f;
  // ENXIO on the open brings up the printer's prompt, where EIO on a write brings up the disk's.
  storage::armFault(storage::Fault::Open, ENXIO, 1);
  t.host.type("a");
  try {
    f.open(file.string(), storage::File::Mode::WriteTruncate, false);
    FAIL() << "Abort must end the program";
  } catch (const terminal::HeadlessExit& e) {
    EXPECT_EQ(e.status, 0);
  }
  EXPECT_EQ(line, " PRINTER NOT READY. \xBA [R]etry \xB3 [A]bort \xB3");
  EXPECT_FALSE(fs::exists(file)) << "the failing operation is never finished";
}

TEST_F(DeviceError, OtherErrorsAreReportedNotRetried) {
  storage::File f;
  // Armed before the open but aimed at writes, so the open succeeds and the write gets the error.
  // ENOSPC goes back to the caller, and no key read means no prompt came up.
  storage::armFault(storage::Fault::Write, ENOSPC, 1);
  ASSERT_EQ(f.open(file.string(), storage::File::Mode::WriteTruncate), 0);
  EXPECT_EQ(f.write("x", 1), ENOSPC);
  EXPECT_EQ(t.host.keysRead(), 0u);
}

}  // namespace
}  // namespace tavo::shell

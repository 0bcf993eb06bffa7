// The Edit menu: its items and the item it starts on, the results handed
// back to the bar, the backup flows, the Modification menu and the global
// case changes with their counts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "edit_fixture.h"
#include "editor/editor.h"
#include "editor/engines.h"
#include "editor/journaled.h"
#include "journal/journal.h"
#include "screen/messages.h"
#include "screen/window.h"
#include "setup/file_state.h"
#include "storage/faults.h"
#include "storage/files.h"
#include "terminal/keys.h"

namespace tavo::editor::test {
namespace {

struct EditMenu : EditFixture {
  int run(const std::string& keys) {
    shots.clear();
    t.host.type(keys);
    int r = editMenu();
    EXPECT_EQ(t.host.keysLeft(), 0u) << keys;
    return r;
  }
  std::string backupPath() const { return setup::fileState().backupName; }
};

TEST_F(EditMenu, ItemsAndTheKeysThatEndIt) {
  open("abc");
  screen::setPleaseWait(-1);  // as in the program, after start-up
  EXPECT_EQ(run("<Esc>"), 0);
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].text(3, 33, 55), "\xC9" + std::string(21, '\xCD') + "\xBB");
  EXPECT_EQ(shots[0].text(4, 34, 54), " Backup before edit  ");
  EXPECT_EQ(shots[0].text(5, 34, 54), " Edit the file       ");
  EXPECT_EQ(shots[0].text(6, 34, 54), " Globallly modify   \x10");
  // While it waits for a choice, the menu's own hints, not "Please Wait".
  EXPECT_EQ(shots[0].text(25, 1, 17),
            "ESC\x10"
            "Function\xFF"
            "Menu")
      << shots[0].text(25);
  // Right hands back its scan code x 256, which the bar turns into Print.
  EXPECT_EQ(run("<Right>"), screen::handBackScan(terminal::SCAN_RIGHT));
  EXPECT_EQ(run("<Left>"), screen::handBackScan(terminal::SCAN_LEFT));
  EXPECT_EQ(run("e<F10>"), 0) << "Edit the file runs Edit until F10";
  EXPECT_EQ(setup::fileState().position, 0);
}

TEST_F(EditMenu, BackupIsMadeNamedAndTheMenuComesBackOnEdit) {
  open("the bytes");
  setup::fileState().position = 5;
  EXPECT_EQ(run("b<Space><Esc>"), 0);
  EXPECT_EQ(t.dir.read("DATA.BK!"), "the bytes");
  EXPECT_TRUE(setup::fileState().backupMade);
  EXPECT_EQ(setup::fileState().position, 0) << "the file is opened again";
  const Shot* told = lastShowing(" Backup file is ");
  ASSERT_NE(told, nullptr);
  EXPECT_TRUE(told->shows(backupPath()));
  // The menu came back with "Edit the file" highlighted, and the next run
  // starts there too.
  const uint8_t bar = shots.back().cell(35, 5).attr;
  EXPECT_NE(bar, shots.back().cell(35, 4).attr);
  run("<Esc>");
  EXPECT_EQ(shots[0].cell(35, 5).attr, bar);
  // Opening the file again starts the menu on the backup.
  t.openExisting("DATA.BIN");
  run("<Esc>");
  EXPECT_NE(shots[0].cell(35, 5).attr, bar);
}

TEST_F(EditMenu, AnExistingBackupIsReplacedOnlyWhenTheUserSaysSo) {
  struct Case {
    const char* keys;
    std::string backup;
    bool made;
  };
  const Case cases[] = {{"b<Esc><Esc>", "old", false}, {"b<Space><Space><Esc>", "new", true}};
  for (const Case& c : cases) {
    t.dir.write("DATA.BK!", "old");
    open("new");
    run(c.keys);
    EXPECT_NE(lastShowing(" .BK! Backup file already exists."), nullptr);
    EXPECT_EQ(t.dir.read("DATA.BK!"), c.backup) << c.keys;
    EXPECT_EQ(setup::fileState().backupMade, c.made) << c.keys;
  }
}

TEST_F(EditMenu, TheBackupStaysBesideTheFileWhateverItsDirectoryIsNamed) {
  t.dir.mkdir("my.dir");
  t.openFile("readme", "my.dir/README");
  run("b<Space><Esc>");
  EXPECT_EQ(t.dir.read("my.dir/README.BK!"), "readme");
  EXPECT_FALSE(storage::fileExists(t.dir.str() + "/my.BK!"));
  EXPECT_TRUE(setup::fileState().backupMade);
}

TEST_F(EditMenu, ABackupIsNeverCopiedOntoTheFileItself) {
  t.openFile("keep me", "data.BK!");
  ASSERT_EQ(backupPath(), setup::fileState().fullPath);
  run("b<Space><Esc>");
  EXPECT_NE(lastShowing(" is the open file itself."), nullptr);
  EXPECT_EQ(t.dir.read("data.BK!"), "keep me");
  EXPECT_FALSE(setup::fileState().backupMade);
}

TEST_F(EditMenu, AFailedCopyIsReportedAndSetsNoFlag) {
  open("bytes");
  // The window engine takes save areas through the Allocate seam only; the
  // copy's first write fails.
  storage::armFault(storage::Fault::Write, ENOSPC);
  run("b<Space><Esc>");
  const Shot* failed = lastShowing(" Unable to make the backup ");
  ASSERT_NE(failed, nullptr);
  EXPECT_TRUE(failed->shows(storage::errorText(ENOSPC)));
  EXPECT_EQ(lastShowing(" Backup file is "), nullptr);
  EXPECT_FALSE(setup::fileState().backupMade);
  EXPECT_FALSE(storage::fileExists(backupPath()));
}

TEST_F(EditMenu, TheModificationMenuOpensBesideTheThirdItem) {
  open("ABC def 123");
  EXPECT_EQ(run("g<Esc><Esc>"), 0);
  const Shot* menu = lastShowing("\xB5 Modification \xC6");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->cell(55, 5).ch, 0xD5) << "its corner at column 55, row 5";
  EXPECT_EQ(menu->text(6, 56, 76), " Lower case the file ");
  EXPECT_EQ(content(), "ABC def 123");
  // Through the menu: upper case, then the Edit menu is back on item 3.
  EXPECT_EQ(run("gu<Space><Esc>"), 0);
  EXPECT_EQ(content(), "ABC DEF 123");
  EXPECT_NE(lastShowing(" Global Modify Done - 3 changes "), nullptr);
  EXPECT_NE(shots.back().cell(35, 6).attr, shots.back().cell(35, 4).attr)
      << "the Edit menu is back on its third item";
}

TEST_F(EditMenu, SearchAndReplaceOpensTheReplaceForm) {
  open("abc");
  // The form ends on F10; the Edit menu then on Esc.
  run("gs<F10><Esc>");
  const Shot* form = lastShowing("\xB5 Setup Search Text String \xC6");
  ASSERT_NE(form, nullptr);
  EXPECT_NE(form->text(10).find("\xB5 Setup Search Text String \xC6"), std::string::npos)
      << "placed by cursor row 10";
  EXPECT_NE(form->text(25).find("SetReplace"), std::string::npos);
}

TEST_F(EditMenu, GlobalModifyOnEveryRowOfTheTable) {
  struct Case {
    int kind;
    std::string before;
    std::string after;
    int changes;
  };
  const Case cases[] = {
      {1, "ABC def 123", "abc def 123", 3},
      {2, "ABC def 123", "ABC DEF 123", 3},
      {3, "hello WORLD-wide/web*x y", "hello World-Wide/Web*X Y", 8},
      {3, "The cat", "the Cat", 2},
      {3, "x 1st", "x 1St", 1},
      {3, "one,\r\ntwo", "one,\r\nTwo", 1},
      {3, "a.b c\td", "a.b C\td", 1},
      {2, "\x80\xE1z9", "\x80\xE1Z9", 1},
  };
  for (const Case& c : cases) {
    open(c.before);
    setup::fileState().position = 3;
    shots.clear();
    t.host.type("<Space>");
    globalModify(c.kind);
    EXPECT_EQ(content(), c.after) << c.before;
    const std::string message = " Global Modify Done - " + std::to_string(c.changes) + " changes ";
    EXPECT_NE(lastShowing(message), nullptr) << c.before;
    EXPECT_EQ(setup::fileState().position, 3) << "the position stays";
    EXPECT_EQ(setup::fileState().fileSize, static_cast<int64_t>(c.before.size()));
  }
}

TEST_F(EditMenu, GlobalModifyReportsItsCount) {
  open("The cat");
  t.host.type("<Space>");
  globalModify(3);
  EXPECT_NE(lastShowing(" Global Modify Done - 2 changes "), nullptr);
}

TEST_F(EditMenu, NoChangesWriteNothing) {
  open("abc def 123");
  // The file's last change is put back in time: a write would move it.
  const std::string path = setup::fileState().fullPath;
  utimbuf old{1'000'000'000, 1'000'000'000};
  ASSERT_EQ(::utime(path.c_str(), &old), 0);
  t.host.type("<Space>");
  globalModify(1);
  EXPECT_NE(lastShowing(" Global Modify Done - 0 changes "), nullptr);
  EXPECT_EQ(lastShowing(" Unable to change "), nullptr);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1'000'000'000) << "nothing was written to the file";
}

TEST_F(EditMenu, AFileOfWholeBlocksIsChangedToTheEnd) {
  std::string before;
  for (int i = 0; i < 320 * 3; ++i) before += static_cast<char>('a' + i % 26);
  open(before);
  t.host.type("<Space>");
  globalModify(2);
  std::string expected = before;
  for (char& ch : expected) ch = static_cast<char>(ch - 32);
  EXPECT_TRUE(content() == expected);
  EXPECT_NE(lastShowing(" Global Modify Done - 960 changes "), nullptr);
}

TEST_F(EditMenu, AFailedWriteIsShownAndAReadOnlyFileRefused) {
  open("abc");
  storage::armFault(storage::Fault::Write, EIO);
  t.host.type("<Space>");
  globalModify(2);
  const Shot* failed = lastShowing(" Unable to change ");
  ASSERT_NE(failed, nullptr);
  EXPECT_TRUE(failed->shows(storage::errorText(EIO)));
  EXPECT_EQ(content(), "abc");

  setup::FileState& f = setup::fileState();
  f.file.close();
  ASSERT_EQ(f.file.open(f.fullPath, storage::File::Mode::ReadOnly), 0);
  f.readOnly = true;
  t.host.type("<Space>");
  globalModify(2);
  EXPECT_NE(lastShowing(" is read-only. "), nullptr);
  EXPECT_EQ(content(), "abc");
}

// The message box's rows as they were shown, inside the frame, without
// their trailing blanks.
std::vector<std::string> messageRows(const Shot& shot) {
  const screen::MenuWindow& w = screen::messageBoxWindow();
  std::vector<std::string> rows;
  for (int r = w.top + 1; r <= w.top + w.rows; ++r) {
    std::string row = shot.text(r, w.left + 1, w.left + w.width);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

// A change that could not start (no journal could be kept) says that
// nothing was changed, not that 0 changes were written before it; the
// reason's long path is cut in its middle and the sentence keeps its end.
TEST_F(EditMenu, AModifyThatNeverStartedChangedNothing) {
  std::string journals = t.dir.str() + "/home/me";
  for (int i = 0; i < 4; ++i) journals += "/a-directory-with-a-long-name";
  journals += "/tavo-rex";
  std::filesystem::create_directories(journals);
  ASSERT_EQ(::chmod(journals.c_str(), 0777), 0);
  setJournalSettings(journal::Settings{journals, journal::JournalSync::Bounded});
  open("abc");
  t.host.type("<Space>");
  globalModify(2);
  const Shot* failed = lastShowing(" Unable to change ");
  ASSERT_NE(failed, nullptr);
  const std::vector<std::string> rows = messageRows(*failed);
  // The words around the path take more than a line: the path is cut
  // short in its middle, keeping its last name, and the line goes on.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_TRUE(rows[1].starts_with(" No edit journal can be kept in " + t.dir.str() + "/"))
      << rows[1];
  EXPECT_TRUE(rows[1].ends_with(".../tavo-rex (not")) << rows[1];
  EXPECT_LE(rows[1].size(), 77u);
  EXPECT_EQ(rows[2], " a private directory of your own).");
  EXPECT_EQ(rows[3], " Nothing was changed.");
  EXPECT_FALSE(failed->shows("changes were written before it"));
  EXPECT_EQ(content(), "abc");
}

// A change that failed after its first chunk says how many changes it had
// written.
TEST_F(EditMenu, AModifyThatFailedLaterCountsItsChanges) {
  const auto chunk = static_cast<size_t>(EDIT_CHUNK);
  open(std::string(2 * chunk, 'a'));
  const int fd = setup::fileState().file.fd();
  storage::setIoObserver([&](const storage::IoEvent& e) {
    if (e.kind == storage::IoEvent::Kind::Write && e.fd == fd && e.offset == 0) {
      storage::armFault(storage::Fault::Write, EIO, 100);
    }
  });
  t.host.type("<Space>");
  globalModify(2);
  storage::setIoObserver({});
  storage::resetFaults();
  const Shot* failed = lastShowing(" Unable to change ");
  ASSERT_NE(failed, nullptr);
  EXPECT_TRUE(failed->shows(" " + std::to_string(chunk) + " changes were written before it. "));
  EXPECT_FALSE(failed->shows("Nothing was changed"));
  EXPECT_TRUE(content().substr(0, chunk) == std::string(chunk, 'A'));
}

}  // namespace
}  // namespace tavo::editor::test

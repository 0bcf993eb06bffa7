// An operation left unfinished by a dead program is completed when the
// program starts and when the file is opened, with a message saying so; a
// damaged journal is reported and its file left as it was.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "editor/engines.h"
#include "editor/journaled.h"
#include "journal/journal.h"
#include "screen/messages.h"
#include "setup/file_state.h"
#include "setup/state.h"
#include "shell/program.h"
#include "support/journal_home.h"
#include "support/temp_dir.h"
#include "support/test_program.h"
#include "terminal/headless_host.h"

namespace tavo::shell {
namespace {

using test::ChangeDir;
using test::JournalHome;
using test::TempDir;
using test::TestProgram;

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 13 + i / 7);
  return s;
}

// A delete of 2 bytes at 5, stopped after one chunk of 16 KiB: the file
// half moved and the journal left, as a killed program leaves them.
void leaveHalfDone(const JournalHome& home, const std::string& path) {
  storage::File file;
  ASSERT_EQ(file.open(path, storage::File::Mode::ReadWrite), 0);
  editor::ChunkBuffer buffer(16 << 10);
  int r = editor::journaledDelete(home.settings(), file, path, 5, 2, buffer.span(),
                                  [](int64_t done) { return done < (16 << 10); });
  ASSERT_EQ(r, editor::EDIT_STOPPED);
  ASSERT_EQ(journal::listJournals(home.settings()).size(), 1u);
}

struct JournalStartUp : ::testing::Test {
  JournalHome home;
  TempDir dir;
  std::unique_ptr<ChangeDir> cd;
  std::unique_ptr<TestProgram> t;
  std::vector<std::string> messages;
  const std::string before = pattern(100000);
  std::string path;
  std::string expected;

  void SetUp() override {
    dir.mkdir("bin");
    cd = std::make_unique<ChangeDir>(dir.str());
    path = dir.write("data.bin", before);
    expected = before;
    expected.erase(5, 2);
  }
  // Starts the program, with a key ready for each message box expected.
  void start(int keys) {
    t = std::make_unique<TestProgram>();
    // The start finds the journals where the environment says.
    t->host.setEnv("XDG_STATE_HOME", home.state());
    for (int i = 0; i < keys; ++i) t->host.type(" ");
    setup::state().logoDelay = 0;
    setup::state().programPath = dir.str() + "/bin/tavo-rex";
    t->host.onReadKey = [this] {
      const screen::MenuWindow& w = screen::messageBoxWindow();
      if (!w.isOpen) return;
      std::string s;
      for (int r = w.top + 1; r <= w.top + w.rows; ++r) {
        std::string line = t->text(r, w.left + 1, w.left + w.width);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        s += (s.empty() ? "" : "|") + line;
      }
      messages.push_back(s);
    };
    startUp({});
  }
};

TEST_F(JournalStartUp, TheStartCompletesTheOperationAndSaysSo) {
  leaveHalfDone(home, path);
  ASSERT_NE(dir.read("data.bin"), expected);
  start(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], " Interrupted delete completed| " + path);
  EXPECT_TRUE(dir.read("data.bin") == expected);
  EXPECT_TRUE(journal::listJournals(home.settings()).empty());
  // The editor keeps the settings the start built.
  EXPECT_EQ(editor::journalSettings().directory, home.journals());
}

TEST_F(JournalStartUp, OpeningTheFileCompletesAnOperationLeftSinceTheStart) {
  start(0);
  ASSERT_TRUE(messages.empty());
  leaveHalfDone(home, path);
  setup::setDataPath(dir.str());
  setup::fileState().fileName = "data.bin";
  t->host.type(" ");
  setup::openSelectedFile();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], " Interrupted delete completed| " + path);
  EXPECT_TRUE(dir.read("data.bin") == expected);
  // The file as opened is the completed one.
  EXPECT_EQ(setup::fileState().fileSize, static_cast<int64_t>(expected.size()));
}

TEST_F(JournalStartUp, ADamagedJournalIsReportedOnceAndTheFileLeftAsItWas) {
  leaveHalfDone(home, path);
  const std::string journal = journal::listJournals(home.settings())[0];
  std::filesystem::resize_file(journal, 100);
  const std::string halfDone = dir.read("data.bin");
  start(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].find(" Unfinished edit journal is truncated"), 0u) << messages[0];
  EXPECT_NE(messages[0].find("File left untouched"), std::string::npos);
  EXPECT_TRUE(dir.read("data.bin") == halfDone);
  // Kept beside, so that the next start does not report it again.
  EXPECT_TRUE(std::filesystem::exists(journal + ".refused"));
  EXPECT_TRUE(journal::listJournals(home.settings()).empty());
}

// The file renamed after the crash: the start says where it looked and
// keeps the journal; opening the file by its new name completes it.
TEST_F(JournalStartUp, AFileRenamedAfterTheCrashIsCompletedWhenOpenedByItsNewName) {
  leaveHalfDone(home, path);
  const std::string journal = journal::listJournals(home.settings())[0];
  const std::string moved = dir.str() + "/moved.bin";
  ASSERT_EQ(::rename(path.c_str(), moved.c_str()), 0);
  const std::string halfDone = dir.read("moved.bin");
  start(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].find(" Interrupted delete waits for its file"), 0u) << messages[0];
  EXPECT_NE(messages[0].find(path), std::string::npos) << messages[0];
  EXPECT_TRUE(std::filesystem::exists(journal));
  EXPECT_TRUE(dir.read("moved.bin") == halfDone);
  setup::setDataPath(dir.str());
  setup::fileState().fileName = "moved.bin";
  t->host.type(" ");
  setup::openSelectedFile();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], " Interrupted delete completed| " + moved);
  EXPECT_TRUE(dir.read("moved.bin") == expected);
  EXPECT_FALSE(std::filesystem::exists(journal));
  EXPECT_EQ(setup::fileState().fileSize, static_cast<int64_t>(expected.size()));
}

// The start reads the journal's settings from the environment: the
// directory from XDG_STATE_HOME when it is absolute, else from HOME, else
// from the user database, never a shared directory; the flush setting
// from TAVO_JOURNAL_SYNC.
TEST(JournalSettingsAtStartUp, WithoutXdgStateHomeTheJournalsLiveInTheHomeDirectory) {
  terminal::HeadlessHost host;
  TempDir h;
  host.setEnv("HOME", h.str());
  host.setEnv("XDG_STATE_HOME", std::nullopt);
  EXPECT_EQ(journalSettingsFrom(host).directory, h.str() + "/.local/state/tavo-rex");
  host.setEnv("XDG_STATE_HOME", "relative/ignored");
  EXPECT_EQ(journalSettingsFrom(host).directory, h.str() + "/.local/state/tavo-rex");
  host.setEnv("XDG_STATE_HOME", h.str() + "/state");
  EXPECT_EQ(journalSettingsFrom(host).directory, h.str() + "/state/tavo-rex");
}

TEST(JournalSettingsAtStartUp, WithoutHomeTheUsersOwnHomeIsUsed) {
  terminal::HeadlessHost host;
  host.setEnv("XDG_STATE_HOME", std::nullopt);
  host.setEnv("HOME", std::nullopt);
  const std::string dir = journalSettingsFrom(host).directory;
  EXPECT_NE(dir.rfind("/tmp", 0), 0u) << dir;
  const passwd* pw = ::getpwuid(::geteuid());
  if (pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') {
    EXPECT_EQ(dir, std::string(pw->pw_dir) + "/.local/state/tavo-rex");
  }
}

TEST(JournalSettingsAtStartUp, TheFlushSettingComesFromTheEnvironment) {
  struct Case {
    std::optional<std::string> value;
    journal::JournalSync sync;
  };
  for (const Case& c :
       {Case{"none", journal::JournalSync::None}, Case{"every", journal::JournalSync::Every},
        Case{"bounded", journal::JournalSync::Bounded}, Case{"fast", journal::JournalSync::Bounded},
        Case{std::nullopt, journal::JournalSync::Bounded}}) {
    terminal::HeadlessHost host;
    host.setEnv("TAVO_JOURNAL_SYNC", c.value);
    EXPECT_EQ(journalSettingsFrom(host).sync, c.sync) << c.value.value_or("unset");
  }
}

}  // namespace
}  // namespace tavo::shell

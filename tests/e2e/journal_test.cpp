// A delete killed in the middle, and the real program started on the file
// afterwards (by its name, or by a new one it was given after the kill):
// the start completes the delete, says so, and the file holds exactly the
// bytes of the whole delete.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/tavo_screen.h"
#include "support/blocked_writer.h"

namespace tavo::e2e {
namespace {

// A scratch directory with a 4 MiB file whose delete of 2 bytes at 5 was
// killed in the middle by the engine driver, in chunks of 512 bytes, when
// it blocked after the 4096th of about 8000 (blocked_writer.h); with
// `stopSeconds`, the driver was stopped (SIGSTOP) that long first, then let
// go on and killed at once. The
// journals are kept in the scratch directory; the file is there too, or in
// a directory of its own under `fileParent` (another file system).
struct KilledDelete {
  std::string dir;
  std::string fileDir;
  std::string state;
  std::string file;
  std::string before;
  std::string expected;
  bool killed = false;

  explicit KilledDelete(const std::string& fileParent = {}, int stopSeconds = 0) {
    dir = (std::filesystem::temp_directory_path() / "tavo-e2e-journal-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) return;
    state = dir + "/state";
    fileDir = dir;
    if (!fileParent.empty()) {
      fileDir = fileParent + "/tavo-e2e-journal-XXXXXX";
      if (::mkdtemp(fileDir.data()) == nullptr) return;
    }
    file = fileDir + "/DATA.BIN";
    before.assign(4 << 20, '\0');
    for (size_t i = 0; i < before.size(); ++i)
      before[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    std::ofstream(file, std::ios::binary) << before;
    expected = before;
    expected.erase(5, 2);
    // The user's backup, made with its times before the edit.
    if (std::system(("cp -p '" + file + "' '" + fileDir + "/DATA.BAK'").c_str()) != 0) return;
    int p[2];
    if (::pipe(p) != 0) return;
    const int capacity = test::shrinkPipe(p[0]);
    if (capacity <= 0) return;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(p[1], 1);
      ::setenv("XDG_STATE_HOME", state.c_str(), 1);
      ::execl(TAVO_JOURNAL_DRIVER, TAVO_JOURNAL_DRIVER, "delete", file.c_str(), "5", "2", "512",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(p[1]);
    const bool blocked = test::waitUntilBlocked(p[0], capacity, pid);
    if (blocked && stopSeconds > 0) {
      ::kill(pid, SIGSTOP);
      ::sleep(static_cast<unsigned>(stopSeconds));
      ::kill(pid, SIGCONT);
    }
    ::kill(pid, SIGKILL);
    ::close(p[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    killed = blocked && WIFSIGNALED(status);
  }
  ~KilledDelete() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    if (fileDir != dir && !fileDir.empty()) std::filesystem::remove_all(fileDir, ec);
  }
  Options options(const std::string& name) const {
    Options o;
    o.workDir = fileDir;
    o.args = {"/G0", name};
    o.env = {{"XDG_STATE_HOME", state}};
    return o;
  }
};

bool shows(Terminal& t, const std::string& text) {
  for (int r = 1; r <= 25; ++r) {
    if (t.rowText(r).find(text) != std::string::npos) return true;
  }
  return false;
}

// The next start on the killed delete's file: it says the delete was
// completed, shows the new size, and the file holds the whole delete.
void startCompletes(const KilledDelete& k) {
  {
    Terminal t(k.options("DATA.BIN"));
    ASSERT_TRUE(t.waitFor([&] { return shows(t, "Interrupted delete completed"); })) << t.dump();
    t.send(" ");
    ASSERT_TRUE(t.waitFor([&] { return t.textAt(6, 19, "Size═►4194302"); })) << t.dump();
    t.send("x\r");
    EXPECT_EQ(t.waitExit(), 0) << t.dump();
  }
  EXPECT_TRUE(readFile(k.file) == k.expected) << "exactly the bytes of the whole delete";
}

TEST(Journal, TheStartCompletesADeleteThatWasKilled) {
  KilledDelete k;
  ASSERT_FALSE(k.file.empty());
  ASSERT_TRUE(k.killed) << "killed in the middle of the delete";
  ASSERT_NE(readFile(k.file), k.expected) << "the file was left half moved";
  startCompletes(k);
}

// The file renamed after the kill and the program started on its new
// name: the start says the journal's file is not where it was, and the
// opening of the new name completes the delete.
TEST(Journal, ADeleteKilledAndRenamedIsCompletedUnderTheNewName) {
  KilledDelete k;
  ASSERT_FALSE(k.file.empty());
  ASSERT_TRUE(k.killed) << "killed in the middle of the delete";
  const std::string moved = k.dir + "/MOVED.BIN";
  ASSERT_EQ(::rename(k.file.c_str(), moved.c_str()), 0);
  {
    Terminal t(k.options("MOVED.BIN"));
    ASSERT_TRUE(t.waitFor([&] { return shows(t, "Interrupted delete waits for its file"); }))
        << t.dump();
    EXPECT_TRUE(shows(t, "DATA.BIN")) << t.dump();
    t.send(" ");
    ASSERT_TRUE(t.waitFor([&] { return shows(t, "Interrupted delete completed"); })) << t.dump();
    EXPECT_TRUE(shows(t, "MOVED.BIN")) << t.dump();
    t.send(" ");
    ASSERT_TRUE(t.waitFor([&] { return t.textAt(6, 19, "Size═►4194302"); })) << t.dump();
    t.send("x\r");
    EXPECT_EQ(t.waitExit(), 0) << t.dump();
  }
  EXPECT_TRUE(readFile(moved) == k.expected) << "exactly the bytes of the whole delete";
  EXPECT_TRUE(noJournalIn(k.state + "/tavo-rex")) << "no journal is left";
}

// The backup copied back over the half-moved file after the kill, with its
// times (cp -p), with the file on the journals' file system or on another
// one (/dev/shm, whose clock the journal's times are never compared with):
// the next start refuses the journal, says so, and leaves the copy byte
// for byte.
TEST(Journal, ACopyPutBackAfterAKilledDeleteIsLeftByteForByte) {
  std::vector<std::string> parents{""};
  struct stat shm {};
  if (::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && ::access("/dev/shm", W_OK) == 0)
    parents.push_back("/dev/shm");
  for (const std::string& parent : parents) {
    SCOPED_TRACE(parent.empty() ? "the journals' file system" : parent);
    KilledDelete k(parent);
    ASSERT_FALSE(k.file.empty());
    ASSERT_TRUE(k.killed) << "killed in the middle of the delete";
    ASSERT_NE(readFile(k.file), k.before) << "the file was left half moved";
    ASSERT_EQ(std::system(("cp -p '" + k.fileDir + "/DATA.BAK' '" + k.file + "'").c_str()), 0);
    {
      Terminal t(k.options("DATA.BIN"));
      ASSERT_TRUE(t.waitFor([&] {
        return shows(t, "Interrupted delete not completed: the file has changed");
      })) << t.dump();
      EXPECT_TRUE(shows(t, "File left untouched")) << t.dump();
      t.send(" ");
      ASSERT_TRUE(t.waitFor([&] { return t.textAt(6, 19, "Size═►4194304"); })) << t.dump();
      t.send("x\r");
      EXPECT_EQ(t.waitExit(), 0) << t.dump();
    }
    EXPECT_TRUE(readFile(k.file) == k.before) << "the copy, byte for byte";
    bool refused = false;
    for (const auto& e : std::filesystem::directory_iterator(k.state + "/tavo-rex"))
      refused = refused || e.path().string().ends_with(".journal.refused");
    EXPECT_TRUE(refused) << "the journal is kept aside";
  }
}

// A program stopped for 15 seconds in the middle of its delete, then let
// go on and killed: the next start completes the delete however long ago
// the journal was last written.
TEST(Journal, ADeleteStoppedForAWhileBeforeItsKillIsCompleted) {
  KilledDelete k({}, 15);
  ASSERT_FALSE(k.file.empty());
  ASSERT_TRUE(k.killed) << "killed in the middle of the delete";
  startCompletes(k);
}

}  // namespace
}  // namespace tavo::e2e

// A delete killed in the middle, and the real program started on the file
// afterwards: the start completes the delete, says so, and the file holds
// exactly the bytes of the whole delete.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/harness.h"
#include "e2e/tavo_screen.h"

namespace tavo::e2e {
namespace {

TEST(Journal, TheStartCompletesADeleteThatWasKilled) {
  std::string dir = (std::filesystem::temp_directory_path() / "tavo-e2e-journal-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const std::string state = dir + "/state";
  const std::string file = dir + "/DATA.BIN";
  std::string before(4 << 20, '\0');
  for (size_t i = 0; i < before.size(); ++i)
    before[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  std::ofstream(file, std::ios::binary) << before;
  std::string expected = before;
  expected.erase(5, 2);

  // The driver runs the journaled delete in chunks of 4 KiB, reporting each;
  // it is killed after the third of about a thousand.
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(p[1], 1);
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    ::execl(TAVO_JOURNAL_DRIVER, TAVO_JOURNAL_DRIVER, "delete", file.c_str(), "5", "2", "4096",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(p[1]);
  char dot = 0;
  for (int seen = 0; seen < 3 && ::read(p[0], &dot, 1) == 1;) ++seen;
  ::kill(pid, SIGKILL);
  ::close(p[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFSIGNALED(status)) GTEST_SKIP() << "the delete ended before it could be killed";
  ASSERT_NE(readFile(file), expected) << "the file was left half moved";

  {
    Options o;
    o.workDir = dir;
    o.args = {"/G0", "DATA.BIN"};
    o.env = {{"XDG_STATE_HOME", state}};
    Terminal t(o);
    ASSERT_TRUE(t.waitFor([&] {
      for (int r = 1; r <= 25; ++r) {
        if (t.rowText(r).find("Interrupted delete completed") != std::string::npos) return true;
      }
      return false;
    })) << t.dump();
    t.send(" ");
    ASSERT_TRUE(t.waitFor([&] { return t.textAt(6, 19, "Size═►4194302"); })) << t.dump();
    t.send("x\r");
    EXPECT_EQ(t.waitExit(), 0) << t.dump();
  }
  EXPECT_TRUE(readFile(file) == expected) << "exactly the bytes of the whole delete";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavo::e2e

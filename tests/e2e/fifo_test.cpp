// A FIFO named on the command line is refused with its kind named, and the
// program writing into it keeps waiting for its real reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/harness.h"
#include "e2e/tavo_screen.h"

namespace tavo::e2e {
namespace {

// The row on which the text stands, or 0.
int rowWith(const Terminal& t, const std::string& text) {
  for (int r = 1; r <= t.rows(); ++r) {
    if (t.rowText(r).find(text) != std::string::npos) return r;
  }
  return 0;
}

TEST(Fifo, NamedOnTheCommandLineItIsRefusedAndItsWriterKeepsWaiting) {
  std::string dir = (std::filesystem::temp_directory_path() / "tavo-e2e-fifo-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  dir = std::filesystem::canonical(dir).string();
  std::string fifo = dir + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The writer, as "echo hello > pipe": it waits in open for a reader.
  pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    int fd = ::open(fifo.c_str(), O_WRONLY);
    ::_exit(fd >= 0 && ::write(fd, "hello", 5) == 5 ? 0 : 1);
  }
  // A writer still waiting when the test stops early is ended.
  struct Reap {
    pid_t& pid;
    ~Reap() {
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reap{writer};
  {
    Options o;
    o.workDir = dir;
    o.args = {"/G0", "pipe"};
    Terminal t(o);
    ASSERT_TRUE(t.waitFor([&] { return rowWith(t, " Invalid File Name! - ") != 0; })) << t.dump();
    int row = rowWith(t, " Invalid File Name! - ");
    EXPECT_NE(t.rowText(row).find(" Invalid File Name! - " + fifo), std::string::npos) << t.dump();
    EXPECT_NE(t.rowText(row + 1).find(" is a FIFO "), std::string::npos) << t.dump();
    t.send(" ");
    ASSERT_TRUE(waitForMainScreen(t)) << t.dump();
    EXPECT_TRUE(t.textAt(BAR_ROW, barItemColumn(2), BAR_TEXTS_NO_FILE[1])) << t.dump();
    t.send("x\r");
    EXPECT_EQ(t.waitExit(), 0) << t.dump();
  }
  int status = 0;
  EXPECT_EQ(::waitpid(writer, &status, WNOHANG), 0) << "the writer was let through and ended";
  // Now the real reader comes, and gets the data.
  int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  writer = 0;
  char buf[16];
  EXPECT_EQ(::read(fd, buf, sizeof buf), 5);
  ::close(fd);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer saw a broken pipe";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavo::e2e

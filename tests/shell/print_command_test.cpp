// The Print command in the whole program: the red device-error line for a
// printer that is not ready, answered with Retry and with Abort.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "print/print.h"
#include "setup/file_state.h"
#include "setup/options.h"
#include "setup/state.h"
#include "shell/program.h"
#include "support/temp_dir.h"
#include "support/test_program.h"
#include "terminal/headless_host.h"

namespace tavo::shell {
namespace {

using test::ChangeDir;
using test::TempDir;
using test::TestProgram;

struct PrintCommand : ::testing::Test {
  TempDir dir;
  ChangeDir cd{dir.str()};
  TestProgram t;
  std::string fifo = dir.str() + "/printer";
  // Row 25 and its colours each time the device-error line waits.
  std::vector<std::string> errorLines;
  bool allRed = true;

  void SetUp() override {
    setup::state().logoDelay = 0;
    startUp({});
    dir.write("DATA.BIN", "ABCDEFGHIJKLMNOPQRST");
    setup::fileState().fileName = "DATA.BIN";
    setup::openSelectedFile();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    t.host.setEnv("TAVO_LPT1", fifo);
    setup::setOutputDevice(0);
  }
  void watchErrorLine(std::function<void()> onSecond = {}) {
    t.host.onReadKey = [this, onSecond] {
      std::string row = t.text(25, 1, 41);
      if (row.find("NOT READY") == std::string::npos) return;
      errorLines.push_back(row);
      for (int c = 1; c <= 79; ++c) allRed = allRed && t.attr(c, 25) == 0x4F;
      if (errorLines.size() == 2 && onSecond) onSecond();
    };
  }
};

TEST_F(PrintCommand, RetryAfterThePrinterComesOnPrintsTheListing) {
  int reader = -1;
  watchErrorLine([&] { reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK); });
  int beepsBefore = t.host.beeps();
  // Print full file; R, then r once the printer is there; the completion
  // prompt, which comes after the beeps and waits of both warnings.
  t.host.type("pRr<wait:5000><Ret>");
  EXPECT_EQ(print::printMenu(), 0);
  EXPECT_EQ(t.host.keysLeft(), 0u);
  ASSERT_EQ(errorLines.size(), 2u);
  EXPECT_EQ(errorLines[0], " PRINTER NOT READY. \xBA [R]etry \xB3 [A]bort \xB3");
  EXPECT_TRUE(allRed);
  EXPECT_EQ(t.host.beeps() - beepsBefore, 4) << "two beeps each time";
  ASSERT_GE(reader, 0);
  char buf[4096];
  ssize_t n = ::read(reader, buf, sizeof buf);
  ::close(reader);
  ASSERT_GT(n, 0);
  std::string got(buf, static_cast<size_t>(n));
  EXPECT_EQ(got.substr(0, 20), "          File Name\xCD");
  EXPECT_NE(got.find("|ABCDEFGHIJKLMNOP|"), std::string::npos);
  EXPECT_EQ(got.back(), '\x0C');
}

TEST_F(PrintCommand, AbortLeavesTheProgram) {
  watchErrorLine();
  t.host.type("pa");
  try {
    print::printMenu();
    ADD_FAILURE() << "Abort must end the program";
  } catch (const terminal::HeadlessExit& e) {
    EXPECT_EQ(e.status, 0);
  }
  EXPECT_EQ(errorLines.size(), 1u);
  EXPECT_FALSE(setup::fileState().file.isOpen()) << "the leave sequence closed the file";
}

}  // namespace
}  // namespace tavo::shell

// Writes to an output never block: a FIFO whose reader stalls, a device
// that takes nothing and a command that stops reading are waited for in
// slices, the wait callback asked
// between them, and a command that is stopped is ended with its whole
// process group.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "storage/devices.h"
#include "storage/faults.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace tavo::storage {
namespace {

using Clock = std::chrono::steady_clock;

// The generous bound within which a stopped wait must have returned: a
// check that nothing hangs, not a measure of speed.
constexpr auto HANG_BOUND = std::chrono::seconds(5);

// Bytes that show where they stand, so that a prefix can be checked.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

std::string drain(int fd) {
  std::string s;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
  return s;
}

// The processes of a group that still run (zombies, which only wait for
// whoever reaps them, do not count); -1 without /proc.
int liveMembers(pid_t group) {
  if (!std::filesystem::exists("/proc/self")) return -1;
  return static_cast<int>(test::processes(group, true).size());
}

// True when no process of the group runs any more, waiting up to the bound.
bool groupGone(pid_t group) {
  const auto deadline = Clock::now() + HANG_BOUND;
  while (liveMembers(group) > 0) {
    if (Clock::now() > deadline) return false;
    ::usleep(10000);
  }
  return true;
}

struct Outputs : ::testing::Test {
  test::TempDir dir;
  std::string fifo;
  int reader = -1;

  // A FIFO with a reader that reads only when the test says, holding one
  // page, so that a little data fills it.
  void makeFifo() {
    fifo = dir.str() + "/printer";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_GT(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  }
  void TearDown() override {
    if (reader >= 0) ::close(reader);
  }
};

// A port's device that this system does not have is told apart from one
// that is not ready: it is refused at once, without the device-error
// handler, and nothing is created; a device that exists and takes nothing
// (a FIFO without a reader) still asks the handler.
TEST_F(Outputs, AMissingDeviceIsNoDeviceThatIsNotReady) {
  FaultSeams seams;
  int asked = 0;
  setDeviceErrorHandler([&asked](bool) {
    ++asked;
    return false;
  });
  const std::string fifo = dir.str() + "/printer";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto device = [](const std::string& path) {
    OutputTarget t = portTarget(0, "");  // the default device's kind: never created
    t.path = path;
    return t;
  };
  struct Case {
    const char* what;
    OutputTarget target;
    int result;
    int asked;
  };
  const Case cases[] = {
      {"a default device that is missing", device(dir.str() + "/lp0"), OUTPUT_NO_DEVICE, 0},
      {"a default device under a file", device(fifo + "/lp0"), OUTPUT_NO_DEVICE, 0},
      {"a path in a missing directory", portTarget(3, dir.str() + "/nodir/ttyS0"), OUTPUT_NO_DEVICE,
       0},
      {"a device that exists and takes nothing", device(fifo), ENXIO, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    asked = 0;
    Output out;
    EXPECT_EQ(out.open(c.target, false), c.result);
    EXPECT_EQ(asked, c.asked);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.str() + "/lp0"));
  EXPECT_FALSE(std::filesystem::exists(dir.str() + "/nodir"));
}

TEST_F(Outputs, AFifoWhoseReaderStallsIsWaitedForUntilTheCallbackStops) {
  makeFifo();
  Output out;
  ASSERT_EQ(out.open(portTarget(0, fifo), false), 0);
  int calls = 0;
  out.setWait([&] { return ++calls < 3; });
  const std::string data = pattern(256 * 1024);
  const auto start = Clock::now();
  EXPECT_EQ(out.write(data.data(), static_cast<int64_t>(data.size())), OUTPUT_STOPPED);
  EXPECT_LT(Clock::now() - start, HANG_BOUND);
  EXPECT_EQ(calls, 3) << "asked once a slice while the FIFO took nothing";
  std::string got = drain(reader);
  EXPECT_FALSE(got.empty());
  EXPECT_LT(got.size(), data.size());
  EXPECT_EQ(got, data.substr(0, got.size())) << "what went out is the start, in order";
  EXPECT_EQ(out.close(), 0);
}

TEST_F(Outputs, AFifoThatTakesDataAgainGetsAllOfIt) {
  makeFifo();
  Output out;
  ASSERT_EQ(out.open(portTarget(0, fifo), false), 0);
  std::string got;
  int calls = 0;
  // The reader comes back each time the writer waits.
  out.setWait([&] {
    ++calls;
    got += drain(reader);
    return true;
  });
  const std::string data = pattern(32 * 1024);
  EXPECT_EQ(out.write(data.data(), static_cast<int64_t>(data.size())), 0);
  got += drain(reader);
  EXPECT_GT(calls, 0) << "the FIFO was full on the way";
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data) << "every byte once, in order";
  EXPECT_EQ(out.close(), 0);
}

// A device that stops taking data: a terminal whose other side reads
// nothing (and does not echo), so its buffer fills.
TEST_F(Outputs, ADeviceThatTakesNothingIsWaitedForUntilTheCallbackStops) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct termios modes {};
  ASSERT_EQ(::tcgetattr(slave, &modes), 0);
  ::cfmakeraw(&modes);
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &modes), 0);
  const std::string name = ::ttyname(slave);
  Output out;
  ASSERT_EQ(out.open(portTarget(3, name), false), 0);
  int calls = 0;
  out.setWait([&] { return ++calls < 3; });
  const std::string data = pattern(1024 * 1024);
  const auto start = Clock::now();
  EXPECT_EQ(out.write(data.data(), static_cast<int64_t>(data.size())), OUTPUT_STOPPED);
  EXPECT_EQ(calls, 3);
  out.stop();
  EXPECT_LT(Clock::now() - start, HANG_BOUND);
  ::close(slave);
  ::close(master);
}

// A command that never reads: a write bigger than the pipe waits, and a
// close after a small write waits for its end; both stop when the callback
// says so, and the command (a shell with its own child) is ended as a
// whole.
TEST_F(Outputs, ACommandThatStopsReadingIsEndedWhenTheWaitStops) {
  struct Case {
    const char* what;
    size_t bytes;
    bool stopsInWrite;
  };
  const Case cases[] = {{"more than the pipe holds", 1024 * 1024, true},
                        {"a little, then the close", 100, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Output out;
    OutputTarget t = portTarget(0, "|sleep 1000");
    ASSERT_EQ(out.open(t, false), 0);
    const pid_t group = out.commandGroup();
    ASSERT_GT(group, 0);
    int calls = 0;
    out.setWait([&] { return ++calls < 2; });
    const std::string data = pattern(c.bytes);
    const auto start = Clock::now();
    int written = out.write(data.data(), static_cast<int64_t>(data.size()));
    if (c.stopsInWrite) {
      EXPECT_EQ(written, OUTPUT_STOPPED);
      out.stop();
    } else {
      EXPECT_EQ(written, 0);
      EXPECT_EQ(out.close(), OUTPUT_STOPPED);
    }
    EXPECT_LT(Clock::now() - start, HANG_BOUND);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(out.commandGroup(), -1);
    EXPECT_TRUE(groupGone(group)) << "the shell and its sleep are gone";
  }
}

// A command that ignores the request to end is killed after the grace
// time; one that is dropped with its Output is ended too.
TEST_F(Outputs, ACommandIsEndedEvenWhenItIgnoresTheRequest) {
  pid_t group = -1;
  const std::string ready = dir.str() + "/READY";
  {
    Output out;
    ASSERT_EQ(
        out.open(portTarget(0, "|trap '' TERM; : > " + ready + "; sleep 1000; sleep 1000"), false),
        0);
    group = out.commandGroup();
    ASSERT_GT(group, 0);
    ASSERT_EQ(out.write("x", 1), 0);
    // Once the command ignores the request, it is dropped with its Output.
    const auto deadline = Clock::now() + HANG_BOUND;
    while (!std::filesystem::exists(ready) && Clock::now() < deadline) ::usleep(10000);
    ASSERT_TRUE(std::filesystem::exists(ready));
    ASSERT_GT(liveMembers(group), 0);
  }
  EXPECT_TRUE(groupGone(group)) << "killed when the grace time is over";
}

TEST_F(Outputs, ACommandThatReadsEverythingEndsNormally) {
  Output out;
  const std::string path = dir.str() + "/OUT";
  ASSERT_EQ(out.open(portTarget(0, "|cat > " + path), false), 0);
  int calls = 0;
  // Waits are allowed; the command takes the bytes and ends by itself.
  out.setWait([&] {
    ++calls;
    return true;
  });
  const std::string data = pattern(512 * 1024);
  EXPECT_EQ(out.write(data.data(), static_cast<int64_t>(data.size())), 0);
  EXPECT_EQ(out.close(), 0);
  EXPECT_TRUE(dir.read("OUT") == data);
}

// A program that ends while its listing's command runs (an Abort, SIGTERM
// or SIGHUP) ends the command's process group on its way out, killing it
// when it ignores the request, within the program's own bound to leave.
TEST_F(Outputs, ACommandThatIgnoresTheRequestIsKilledWhenTheProgramEnds) {
  const std::string ready = dir.str() + "/READY";
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    ::close(report[0]);
    auto* out = new Output;
    if (out->open(portTarget(0, "|trap '' TERM; : > " + ready + "; sleep 1000"), false) != 0)
      ::_exit(2);
    const pid_t group = out->commandGroup();
    (void)!::write(report[1], &group, sizeof group);
    while (!std::filesystem::exists(ready)) ::usleep(10000);
    // Ends with the command running, as the signal handlers do.
    std::exit(0);
  }
  ::close(report[1]);
  pid_t group = -1;
  ASSERT_EQ(::read(report[0], &group, sizeof group), static_cast<ssize_t>(sizeof group));
  ::close(report[0]);
  ASSERT_GT(group, 0);
  const auto start = Clock::now();
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << "the program leaves within a second";
  const bool gone = groupGone(group);
  if (!gone) ::kill(-group, SIGKILL);
  EXPECT_TRUE(gone) << "the command's group is not left running";
}

}  // namespace
}  // namespace tavo::storage

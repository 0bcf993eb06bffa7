// The outputs: port names and their overrides, a device that is not ready
// (a FIFO with no reader, a command that fails, the fault seam) and a
// "|command" that receives the whole listing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "print/listing.h"
#include "print/print.h"
#include "print/state.h"
#include "print_rig.h"
#include "screen/activity.h"
#include "setup/file_state.h"
#include "setup/options.h"
#include "storage/devices.h"
#include "storage/faults.h"

namespace tavo::print {
namespace {

constexpr const char* COMPLETION_KEY = "<wait:100><Ret>";

struct PrintOutputs : ::testing::Test, test::PrintRig {
  std::vector<bool> handlerCalls;  // isDisk of each call
  // The handler answers retry while `retries` lasts, calling `onRetry`.
  int retries = 0;
  std::function<void()> onRetry;

  void SetUp() override {
    storage::setDeviceErrorHandler([this](bool isDisk) {
      handlerCalls.push_back(isDisk);
      if (retries <= 0) return false;
      --retries;
      if (onRetry) onRetry();
      return true;
    });
  }
  // Prints the whole open file to port n, whose variable holds `value`.
  void printToPort(int port, const std::string& value) {
    host.setEnv(std::string("TAVO_") + storage::portName(port), value);
    setup::setOutputDevice(port);
    setPrintRange(0, setup::fileState().fileSize);
    host.type(COMPLETION_KEY);
    printListing();
  }
  std::string expected(const std::string& name) {
    return test::expectedListing(name, setup::fileState().fullPath);
  }
  std::string readAll(int fd) {
    std::string s;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
    return s;
  }
};

TEST_F(PrintOutputs, PortNamesMapToDevicesUnlessTheEnvironmentSaysOtherwise) {
  struct Case {
    int port;
    const char* value;  // nullptr: not set
    const char* path;
    bool command;
    bool mayCreate;
  };
  const Case cases[] = {{0, nullptr, "/dev/lp0", false, false},
                        {2, nullptr, "/dev/lp2", false, false},
                        {3, nullptr, "/dev/ttyS0", false, false},
                        {6, nullptr, "/dev/ttyS3", false, false},
                        {1, "", "/dev/lp1", false, false},
                        {0, "/tmp/printer.out", "/tmp/printer.out", false, true},
                        {4, "|lp -d office", "lp -d office", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    EXPECT_EQ(storage::portVariable(c.port), std::string("TAVO_") + storage::portName(c.port));
    storage::OutputTarget t = storage::portTarget(c.port, c.value ? c.value : "");
    EXPECT_EQ(t.path, c.path);
    EXPECT_EQ(t.command, c.command);
    EXPECT_EQ(t.mayCreate, c.mayCreate);
    EXPECT_FALSE(t.isDisk);
  }
  EXPECT_STREQ(storage::portName(0), "LPT1");
  EXPECT_STREQ(storage::portName(6), "COM4");
}

TEST_F(PrintOutputs, AFifoWithNoReaderIsNotReadyUntilOneOpensIt) {
  openFile("TWENTY.BIN", "ABCDEFGHIJKLMNOPQRST");
  std::string fifo = dir.str() + "/printer";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int reader = -1;
  retries = 2;
  onRetry = [&] {
    // The printer comes on after the second warning.
    if (handlerCalls.size() == 2) reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  };
  printToPort(0, fifo);
  EXPECT_EQ(handlerCalls, (std::vector<bool>{false, false})) << "a printer, twice";
  ASSERT_GE(reader, 0);
  EXPECT_EQ(readAll(reader), expected("twenty.lst"));
  ::close(reader);
  EXPECT_TRUE(messages.empty());
}

// An output that fails is reported with its reason, once: a printer that
// stays away when the device-error handler gives up; a command that fails,
// with its status and the first line of its error output; a port path in
// a directory that does not exist, which is no printer that might become
// ready, so the handler is not asked, the directory is not made and the
// message names the variable that would give the port another output.
TEST_F(PrintOutputs, AnOutputThatFailsIsReportedWithItsReason) {
  openFile("TWENTY.BIN", "ABCDEFGHIJKLMNOPQRST");
  const std::string fifo = dir.str() + "/printer";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    int port;
    std::string value;    // the port's variable
    const char* keys;     // typed before printing
    size_t handlerCalls;  // the device-error handler's
    const char* start;    // the message's start
    const char* reason;   // found in the message
    std::string absent;   // a path that must not exist after it, or ""
  };
  const Case cases[] = {
      {"a printer that stays away", 1, fifo, "<Esc>", 1, " Unable to open LPT2 ",
       "No such device or address.", ""},
      {"a command that fails", 4, "|cat >/dev/null; echo out of paper >&2; exit 2",
       "<wait:100><Esc>",  // after the listing: the message box
       0, " The command ", "exit status 2: out of paper.", ""},
      {"a port path in a missing directory", 0, dir.str() + "/nodir/x.txt", "<Esc>", 0, " LPT1 is ",
       "/nodir/x.txt, which this system does not have:"
       " set TAVO_LPT1 (for example TAVO_LPT1='|lp') or choose DISK in output To.",
       dir.str() + "/nodir"},
      {"a serial port path under a file", 5, dir.str() + "/printer/ttyS9", "<Esc>", 0, " COM3 is ",
       "/printer/ttyS9, which this system does not have:"
       " set TAVO_COM3 (for example TAVO_COM3='|lp') or choose DISK in output To.",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    handlerCalls.clear();
    host.setEnv(storage::portVariable(c.port), c.value);
    setup::setOutputDevice(c.port);
    setPrintRange(0, 20);
    host.type(c.keys);
    printListing();
    EXPECT_EQ(host.keysLeft(), 0u) << "nothing is left for the next case";
    EXPECT_EQ(handlerCalls.size(), c.handlerCalls);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with(c.start)) << messages[0];
    EXPECT_NE(messages[0].find(c.reason), std::string::npos) << messages[0];
    if (!c.absent.empty()) {
      EXPECT_FALSE(storage::fileExists(c.absent));
    }
  }
}

// A command that ends before it read the whole listing has failed: it is
// reported with its status, not offered again on a Retry that would only
// run it to the same end (or leave the program on Abort).
TEST_F(PrintOutputs, ACommandThatEndsWithoutReadingIsReportedAsFailed) {
  // More listing than a pipe holds, so the command's end is seen.
  openFile("BIG.BIN", std::string(64 * 1024, 'z'));
  struct Case {
    const char* command;
    const char* reason;
  };
  const Case cases[] = {{"|exit 3", "exit status 3"},
                        {"|head -c 10 >/dev/null", "it ended before it read the whole listing"}};
  for (const auto& [command, reason] : cases) {
    messages.clear();
    handlerCalls.clear();
    host.setEnv("TAVO_COM1", command);
    setup::setOutputDevice(3);
    setPrintRange(0, setup::fileState().fileSize);
    // The key for the message box only: the listing may wait for the
    // command and read the keyboard meanwhile, which must not see it.
    host.type("<wait:60000><Esc>");
    printListing();
    EXPECT_TRUE(handlerCalls.empty()) << command;
    ASSERT_EQ(messages.size(), 1u) << command;
    EXPECT_EQ(messages[0].substr(0, 13), " The command ") << messages[0];
    EXPECT_NE(messages[0].find(reason), std::string::npos) << messages[0];
  }
}

TEST_F(PrintOutputs, ACommandReceivesTheWholeListing) {
  openFile("GROUPS.BIN", [] {
    std::string s;
    for (int i = 0; i < 500; ++i) s += static_cast<char>('a' + i % 26);
    return s;
  }());
  printToPort(2, "|cat > " + dir.str() + "/OUT.TXT");
  EXPECT_TRUE(messages.empty()) << messages[0];
  EXPECT_EQ(dir.read("OUT.TXT"), expected("groups.lst"));
  EXPECT_EQ(host.keysLeft(), 0u) << "the completion prompt was answered";
}

// A relative path in TAVO_LPT1 is taken from the start-up directory, as the
// disk listing is, wherever the data path has gone since.
TEST_F(PrintOutputs, ARelativePortPathIsTakenFromTheStartUpDirectory) {
  openFile("TWENTY.BIN", "ABCDEFGHIJKLMNOPQRST");
  std::string elsewhere = dir.mkdir("elsewhere");
  ASSERT_EQ(storage::changeDirectory(elsewhere), 0);
  printToPort(0, "printed.txt");
  EXPECT_TRUE(messages.empty()) << messages[0];
  EXPECT_EQ(dir.read("printed.txt"), expected("twenty.lst"));
  EXPECT_FALSE(storage::fileExists(elsewhere + "/printed.txt"));
}

TEST_F(PrintOutputs, TheFaultSeamMakesAPortNotReadyAndRetryRepeatsTheOperation) {
  struct Case {
    storage::Fault op;
    int err;
  };
  const Case cases[] = {{storage::Fault::Write, EIO},
                        {storage::Fault::Write, EAGAIN},
                        {storage::Fault::Open, EBUSY},
                        {storage::Fault::Open, ENODEV}};
  openFile("TWENTY.BIN", "ABCDEFGHIJKLMNOPQRST");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    handlerCalls.clear();
    retries = 1;
    std::string out = dir.str() + "/port.out";
    std::remove(out.c_str());
    storage::armFault(c.op, c.err);
    printToPort(5, out);
    EXPECT_EQ(handlerCalls, std::vector<bool>{false});
    EXPECT_EQ(dir.read("port.out"), expected("twenty.lst")) << "nothing lost, nothing twice";
  }
  EXPECT_TRUE(messages.empty());
}

TEST_F(PrintOutputs, TheDiskFileIsADisk) {
  openFile("TWENTY.BIN", "ABCDEFGHIJKLMNOPQRST");
  retries = 1;
  storage::armFault(storage::Fault::Write, EIO);
  setPrintRange(0, 20);
  host.type(COMPLETION_KEY);
  printListing();
  EXPECT_EQ(handlerCalls, std::vector<bool>{true});
  EXPECT_EQ(listing(), expected("twenty.lst"));
}

// The messages of a stopped listing keep a blank between every line and
// the box's right border, as every message box does.
TEST_F(PrintOutputs, AStoppedListingsMessageKeepsItsMargin) {
  openFile("TWENTY.BIN", "ABCDEFGHIJKLMNOPQRST");
  host.setEnv("TAVO_LPT1", "|sleep 1000");
  setup::setOutputDevice(0);
  setPrintRange(0, 0);
  std::vector<std::string> lastCells;
  host.onReadKey = [&] {
    const screen::MenuWindow& w = screen::messageBoxWindow();
    if (!w.isOpen) return;
    std::string cells;
    for (int r = w.top + 1; r <= w.top + w.rows; ++r)
      cells += text(r, w.left + w.width, w.left + w.width);
    lastCells.push_back(cells);
  };
  host.type("<Esc><Esc><wait:100><Esc>");
  printListing();
  ASSERT_EQ(lastCells.size(), 2u);
  for (const std::string& cells : lastCells) {
    EXPECT_FALSE(cells.empty());
    EXPECT_EQ(cells, std::string(cells.size(), ' ')) << "a line touches the border";
  }
}

// A command that takes the whole listing but does not end is waited for at
// the close as an output that takes nothing is: Esc and Esc stop it, and
// the message says that the command had not ended.
TEST_F(PrintOutputs, ACommandThatDoesNotEndIsStoppedByEscAtTheClose) {
  openFile("TWENTY.BIN", "ABCDEFGHIJKLMNOPQRST");
  host.setEnv("TAVO_LPT1", "|sleep 1000");
  setup::setOutputDevice(0);
  // The header and the form feed only: no look at the keyboard between
  // lines, so the first is the one while the command is waited for.
  setPrintRange(0, 0);
  host.type("<Esc><Esc><wait:100><Esc>");
  printListing();
  EXPECT_EQ(host.keysLeft(), 0u);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[0].starts_with(" ESCAPE pressed.")) << messages[0];
  EXPECT_EQ(messages[1],
            " The command |sleep 1000 had not ended. It was stopped with the printing.")
      << messages[1];
  EXPECT_EQ(screen::activityDepth(), 0);
}

// A printer that stops taking data: a FIFO whose reader reads nothing and
// holds one page, so that the first lines fill it before the keyboard is
// looked at between lines.
struct StalledPrinter : PrintOutputs {
  std::string fifo;
  int reader = -1;
  std::function<void()> recordMessages;

  void SetUp() override {
    PrintOutputs::SetUp();
    recordMessages = host.onReadKey;
    openFile("BIG.BIN", std::string(4 * LISTING_PORT_CHUNK, 'q'));
    fifo = dir.str() + "/printer";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_GT(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
    host.setEnv("TAVO_LPT1", fifo);
    setup::setOutputDevice(0);
    setPrintRange(0, setup::fileState().fileSize);
  }
  void TearDown() override {
    if (reader >= 0) ::close(reader);
  }
  // The same listing as the disk file has it.
  std::string wholeListing() {
    std::remove(listingPath().c_str());
    setup::setOutputDevice(7);
    host.type(COMPLETION_KEY);
    printListing();
    return listing();
  }
};

TEST_F(StalledPrinter, EscThenEscStopsTheWaitAndNamesTheOutput) {
  std::string figure;
  host.onReadKey = [&] {
    recordMessages();
    const screen::MenuWindow& w = screen::activityWindow();
    if (figure.empty() && w.isOpen) figure = text(w.top + 1, w.left + 8, w.left + 14);
  };
  host.type("<Esc><Esc><wait:100><Esc>");
  printListing();
  host.onReadKey = recordMessages;
  // While it waits, the figure stands at the last line the printer took.
  long long shown = std::atoll(figure.c_str());
  EXPECT_GT(shown, 0) << figure;
  EXPECT_LT(shown, setup::fileState().fileSize - 1) << figure;
  EXPECT_EQ((shown + 1) % LISTING_LINE_BYTES, 0) << figure;
  EXPECT_EQ(host.keysLeft(), 0u) << "the last Esc closed the message";
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[0].starts_with(" ESCAPE pressed.")) << messages[0];
  EXPECT_EQ(messages[1], " LPT1 (" + fifo + ") was taking no data. Printing was stopped.")
      << messages[1];
  EXPECT_TRUE(handlerCalls.empty()) << "no printer-not-ready line";
  EXPECT_EQ(screen::activityDepth(), 0);
  std::string got = readAll(reader);
  std::string whole = wholeListing();
  ASSERT_FALSE(got.empty());
  EXPECT_LT(got.size(), whole.size());
  EXPECT_EQ(got, whole.substr(0, got.size())) << "the start of the listing, no form feed after it";
}

TEST_F(StalledPrinter, EscThenAnotherKeyGoesOnWaitingUntilThePrinterTakesData) {
  std::thread drainer;
  std::string got;
  host.onReadKey = [&] {
    recordMessages();
    // At the question the printer comes back and reads to the end.
    if (screen::messageBoxWindow().isOpen && !drainer.joinable()) {
      drainer = std::thread([&] {
        char buf[4096];
        for (;;) {
          struct pollfd p = {reader, POLLIN, 0};
          ::poll(&p, 1, 1000);
          ssize_t n = ::read(reader, buf, sizeof buf);
          if (n > 0) got.append(buf, static_cast<size_t>(n));
          if (n == 0) break;  // the listing's output was closed
        }
      });
    }
  };
  host.type("<Esc>x");
  host.type(COMPLETION_KEY);
  printListing();
  ASSERT_TRUE(drainer.joinable());
  drainer.join();
  host.onReadKey = recordMessages;
  EXPECT_EQ(host.keysLeft(), 0u);
  ASSERT_EQ(messages.size(), 1u) << "only the Esc question";
  EXPECT_TRUE(messages[0].starts_with(" ESCAPE pressed.")) << messages[0];
  EXPECT_TRUE(got == wholeListing()) << "the whole listing went out";
}

// Keys typed while the listing waits are read (and dropped) then, so a
// failure that ends the wait is shown until a key typed after it.
TEST_F(StalledPrinter, KeysTypedWhileWaitingNeverDismissTheFailureMessage) {
  void (*previousPipe)(int) = ::signal(SIGPIPE, SIG_IGN);
  host.onReadKey = [&] {
    recordMessages();
    // The printer goes away while the third key is read.
    if (host.keysRead() == 2 && reader >= 0) {
      ::close(reader);
      reader = -1;
    }
  };
  host.type("abc<wait:100><Esc>");
  printListing();
  host.onReadKey = recordMessages;
  ::signal(SIGPIPE, previousPipe);
  EXPECT_EQ(host.keysLeft(), 0u) << "the key after the failure closed its message";
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], " Unable to write LPT1 (" + fifo + ") - Broken pipe.") << messages[0];
  EXPECT_EQ(screen::activityDepth(), 0);
}

}  // namespace
}  // namespace tavo::print

// Opening the file to work on refuses every kind of path that is not a
// regular file without disturbing it, and says why; the disk operations put
// a disk that is not ready to the device-error handler.
#include "storage/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "storage/directories.h"
#include "storage/faults.h"
#include "support/temp_dir.h"

namespace tavo::storage {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct Files : ::testing::Test {
  FaultSeams seams;
  TempDir temp;
  std::string startDir = currentDirectory();
  void TearDown() override { changeDirectory(startDir); }
};

TEST_F(Files, OnlyRegularFilesOpenAndTheRefusalNamesTheKind) {
  std::string plain = temp.write("plain.bin", "abc");
  std::string dir = temp.mkdir("sub");
  std::string fifo = (temp.path() / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string socketPath = (temp.path() / "sock").string();
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
  socketPath.copy(addr.sun_path, socketPath.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  fs::create_symlink(temp.path() / "plain.bin", temp.path() / "tofile");
  fs::create_symlink(temp.path() / "nowhere", temp.path() / "dangling");
  fs::create_symlink(temp.path() / "fifo", temp.path() / "tofifo");

  struct Case {
    std::string path;
    int result;
    const char* reason;
  };
  const Case cases[] = {
      {plain, 0, ""},
      {(temp.path() / "tofile").string(), 0, ""},
      {dir, IS_DIRECTORY, "is a directory"},
      {fifo, IS_FIFO, "is a FIFO"},
      {(temp.path() / "tofifo").string(), IS_FIFO, "is a FIFO"},
      {"/dev/null", IS_DEVICE, "is a device"},
      {socketPath, IS_SOCKET, "is a socket"},
      {(temp.path() / "dangling").string(), DANGLING_LINK, "is a link that leads nowhere"},
      {(temp.path() / "missing").string(), ENOENT, "No such file or directory"},
      {plain + "/below", ENOTDIR, "Not a directory"},
  };
  for (const Case& c : cases) {
    File f;
    bool readOnly = true;
    EXPECT_EQ(f.openRegular(c.path, readOnly), c.result) << c.path;
    EXPECT_EQ(f.isOpen(), c.result == 0) << c.path;
    EXPECT_FALSE(readOnly) << c.path;
    if (c.result != 0) {
      EXPECT_EQ(errorText(c.result), c.reason) << c.path;
    }
  }
  ::close(sock);
  EXPECT_EQ(errorText(EACCES), "Permission denied");
}

TEST_F(Files, AFileThatMayNotBeWrittenOpensForReading) {
  std::string path = temp.write("ro.bin", "data");
  armFault(Fault::Open, EROFS);
  File f;
  bool readOnly = false;
  ASSERT_EQ(f.openRegular(path, readOnly), 0);
  EXPECT_TRUE(readOnly);
  char buf[8] = {};
  EXPECT_EQ(f.read(buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf), "data");
  EXPECT_EQ(f.write("x", 1), EBADF) << "the descriptor is open for reading only";
}

// A file dated after the year 2262 (its time in nanoseconds would not fit
// in 64 bits) still gets its stamp: the seconds and the nanoseconds whole.
TEST_F(Files, TheStampKeepsATimeFarInTheFuture) {
  const std::string path = temp.write("late.bin", "abc");
  constexpr int64_t YEAR_2400 = 13569465600;
  const struct timespec times[2] = {{YEAR_2400, 5}, {YEAR_2400, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  File f;
  ASSERT_EQ(f.open(path, File::Mode::ReadOnly), 0);
  const File::Stamp s = f.stamp();
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.modifiedSec, YEAR_2400);
  EXPECT_EQ(s.modifiedNsec, 5);
  EXPECT_EQ(s.size, 3);
  const File::Stamp byName = File::stampOf(path);
  EXPECT_EQ(byName.modifiedSec, YEAR_2400);
  EXPECT_EQ(byName.modifiedNsec, 5);
}

TEST_F(Files, SameFileIsTheOpenFileUnderAnyOfItsNames) {
  std::string path = temp.write("x.bin", "data");
  std::string other = temp.write("y.bin", "data");
  fs::create_hard_link(path, temp.path() / "hard");
  fs::create_symlink(path, temp.path() / "soft");
  File f;
  bool readOnly = false;
  EXPECT_FALSE(f.isSameFile(path)) << "nothing is open";
  ASSERT_EQ(f.openRegular(path, readOnly), 0);
  EXPECT_TRUE(f.isSameFile(path));
  EXPECT_TRUE(f.isSameFile((temp.path() / "hard").string()));
  EXPECT_TRUE(f.isSameFile((temp.path() / "soft").string()))
      << "a link names the file it points to";
  EXPECT_FALSE(f.isSameFile(other));
  EXPECT_FALSE(f.isSameFile((temp.path() / "missing").string()));
  // Opened through the link: still the same file under the link's name, so
  // that changes to it are not refused as made to a replaced file.
  File viaLink;
  ASSERT_EQ(viaLink.openRegular((temp.path() / "soft").string(), readOnly), 0);
  EXPECT_TRUE(viaLink.isSameFile((temp.path() / "soft").string()));
  EXPECT_TRUE(viaLink.isSameFile(path));
  fs::remove(temp.path() / "soft");
  fs::create_symlink(other, temp.path() / "soft");
  EXPECT_FALSE(viaLink.isSameFile((temp.path() / "soft").string()))
      << "the link now points elsewhere";
}

// The system call a thread of this process is blocked in, or -1.
long blockedSyscall(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  in >> number;
  return in ? number : -1;
}

// Waits until `done` holds, polling; false after `limit`.
template <typename Pred>
bool waitFor(Pred done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A program that waits on a FIFO (a reader, as `cat fifo`, or a writer, as
// `echo > fifo`) is not disturbed when the FIFO is named as the file to
// work on: it keeps waiting for its real partner, and then gets its data
// without an end of file or a broken pipe.
TEST_F(Files, AFifoNamedAsTheFileLeavesItsPeersWaiting) {
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);
  for (bool peerReads : {true, false}) {
    SCOPED_TRACE(peerReads ? "a reader waits" : "a writer waits");
    std::string fifo = (temp.path() / (peerReads ? "r.fifo" : "w.fifo")).string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<pid_t> tid{0};
    std::atomic<bool> finished{false};
    std::string received;
    long peerResult = 0;
    std::thread peer([&] {
      tid = static_cast<pid_t>(::syscall(SYS_gettid));
      int fd = ::open(fifo.c_str(), peerReads ? O_RDONLY : O_WRONLY);
      if (fd < 0) {
        peerResult = -errno;
      } else if (peerReads) {
        char buf[16];
        ssize_t n = ::read(fd, buf, sizeof buf);
        peerResult = n < 0 ? -errno : n;
        if (n > 0) received.assign(buf, static_cast<size_t>(n));
        ::close(fd);
      } else {
        ssize_t n = ::write(fd, "hello", 5);
        peerResult = n < 0 ? -errno : n;
        ::close(fd);
      }
      finished = true;
    });
    // Whatever fails below, the peer is let go: a partner that both reads
    // and writes ends any wait in open.
    struct Release {
      std::thread& peer;
      const std::string& fifo;
      ~Release() {
        if (!peer.joinable()) return;
        int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        peer.join();
        if (fd >= 0) ::close(fd);
      }
    } release{peer, fifo};
    ASSERT_TRUE(waitFor([&] { return tid != 0 && blockedSyscall(tid) == SYS_openat; },
                        std::chrono::seconds(10)))
        << "the peer never waited in open";

    File f;
    bool readOnly = false;
    EXPECT_EQ(f.openRegular(fifo, readOnly), IS_FIFO);
    EXPECT_FALSE(f.isOpen());
    // A peer that was woken would leave its open at once; give it time to.
    EXPECT_FALSE(waitFor([&] { return finished || blockedSyscall(tid) != SYS_openat; },
                         std::chrono::milliseconds(150)))
        << "the peer was woken";

    // Now the real partner comes.
    int fd = ::open(fifo.c_str(), (peerReads ? O_WRONLY : O_RDONLY) | O_NONBLOCK);
    if (fd < 0) {
      ADD_FAILURE() << "the peer is gone: " << std::strerror(errno);
      continue;
    }
    if (peerReads) {
      EXPECT_EQ(::write(fd, "hello", 5), 5);
      ::close(fd);
      peer.join();
      EXPECT_EQ(peerResult, 5) << "the reader got an end of file or an error";
      EXPECT_EQ(received, "hello");
    } else {
      peer.join();
      EXPECT_EQ(peerResult, 5) << "the writer got a broken pipe or an error";
      char buf[16];
      EXPECT_EQ(::read(fd, buf, sizeof buf), 5);
      ::close(fd);
    }
  }
  ::sigaction(SIGPIPE, &before, nullptr);
}

// Every disk operation that finds the disk not ready asks the handler and
// is repeated while it answers retry; other errors are returned at once.
TEST_F(Files, DiskOperationsAskTheHandlerWhenTheDiskIsNotReady) {
  std::string dir = temp.mkdir("d");
  std::vector<bool> asked;
  setDeviceErrorHandler([&](bool isDisk) {
    asked.push_back(isDisk);
    return true;
  });
  struct Case {
    const char* name;
    Fault fault;
    std::function<bool()> run;  // true when the operation then succeeded
  };
  const Case cases[] = {
      {"list", Fault::ListDirectory,
       [&] {
         std::vector<DirEntry> entries;
         return listDirectory(dir, entries) == 0 && entries.size() == 2;
       }},
      {"remove", Fault::Remove,
       [&] {
         std::string victim = temp.write("victim", "x");
         return removeFile(victim) == 0 && !fs::exists(victim);
       }},
      {"change directory", Fault::ChangeDir,
       [&] { return changeDirectory(dir) == 0 && currentDirectory() == dir; }},
      {"exists", Fault::Stat, [&] { return fileExists(dir); }},
      {"is directory", Fault::Stat, [&] { return isDirectory(dir); }},
      {"is regular", Fault::Stat, [&] { return isRegularFile(temp.write("reg", "x")); }},
      {"open", Fault::Stat,
       [&] {
         File f;
         bool readOnly = false;
         return f.openRegular(temp.write("opened", "x"), readOnly) == 0;
       }},
  };
  for (const Case& c : cases) {
    for (int err : {EIO, ENOMEDIUM}) {
      asked.clear();
      armFault(c.fault, err, 2);
      EXPECT_TRUE(c.run()) << c.name << " " << err;
      EXPECT_EQ(asked, (std::vector<bool>{true, true})) << c.name << " " << err;
      changeDirectory(startDir);
    }
    asked.clear();
    armFault(c.fault, EACCES);
    c.run();
    EXPECT_TRUE(asked.empty()) << c.name << ": not a device error";
    armFault(c.fault, 0, 0);
    changeDirectory(startDir);
  }
}

TEST_F(Files, AnswerNoGivesTheErrorBack) {
  int asked = 0;
  setDeviceErrorHandler([&](bool) { return ++asked < 2; });
  armFault(Fault::Remove, EIO, 5);
  EXPECT_EQ(removeFile(temp.write("f", "x")), EIO);
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(fs::exists(temp.path() / "f"));
}

}  // namespace
}  // namespace tavo::storage

// A child that writes a byte to a pipe after every chunk of its operation,
// stopped at a known point without racing it: the pipe is shrunk to one
// page, nobody reads it, and once the page is full the child is blocked in
// its next write, right after a chunk and its checkpoint. The operation
// must have more chunks than the page has bytes.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace tavo::test {

// The bytes the child writes before it blocks (the pipe's new size), or -1.
inline int shrinkPipe(int fd) { return ::fcntl(fd, F_SETPIPE_SZ, 4096); }

// Waits until the pipe read from `readFd`, of `capacity` bytes, is full
// (true) or the child `pid` has ended (false; it is left to be reaped).
// The limit only ends a test whose child hangs.
inline bool waitUntilBlocked(int readFd, int capacity, pid_t pid,
                             std::chrono::seconds limit = std::chrono::seconds(300)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int queued = 0;
    if (::ioctl(readFd, FIONREAD, &queued) == 0 && queued >= capacity) return true;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid)
      return false;
    ::usleep(1000);
  }
  return false;
}

}  // namespace tavo::test

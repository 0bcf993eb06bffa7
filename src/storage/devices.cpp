#include "storage/devices.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "storage/faults.h"
#include "storage/file_replace.h"
#include "storage/files.h"

namespace tavo::storage {

namespace {

constexpr const char* PORT_NAMES[PORT_COUNT] = {"LPT1", "LPT2", "LPT3", "COM1",
                                                "COM2", "COM3", "COM4"};
constexpr const char* PORT_PATHS[PORT_COUNT] = {
    "/dev/lp0", "/dev/lp1", "/dev/lp2", "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
constexpr size_t DETAIL_LIMIT = 200;

// The first line of what a command wrote to its error output.
std::string firstLine(int fd) {
  char buf[DETAIL_LIMIT];
  ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  if (n <= 0) return {};
  std::string text(buf, static_cast<size_t>(n));
  size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  return text;
}

// The process groups of the commands running now, ended when the program
// ends before their listing was closed (an Abort, a signal), so that no
// half listing is left to run on.
constexpr int RUNNING_LIMIT = 4;
pid_t g_running[RUNNING_LIMIT] = {-1, -1, -1, -1};

long long monotonicMs();

// Asks every group to end, waits for their first processes a short while
// (the program itself must be gone within a second of a SIGTERM), then
// kills what is left of each group: a command that ignores the request or
// a pipeline's other commands.
void endRunningAtExit() {
  bool any = false;
  for (pid_t group : g_running) {
    if (group <= 0) continue;
    ::kill(-group, SIGTERM);
    ::kill(-group, SIGCONT);
    any = true;
  }
  if (!any) return;
  const long long deadline = monotonicMs() + OUTPUT_EXIT_GRACE_MS;
  for (pid_t& group : g_running) {
    if (group <= 0) continue;
    for (;;) {
      int status = 0;
      const pid_t r = ::waitpid(group, &status, WNOHANG);
      if (r > 0 || (r < 0 && errno != EINTR) || monotonicMs() >= deadline) break;
      ::poll(nullptr, 0, 10);
    }
    ::kill(-group, SIGKILL);
    group = -1;
  }
}

void addRunning(pid_t group) {
  static bool registered = false;
  if (!registered) {
    std::atexit(endRunningAtExit);
    registered = true;
  }
  for (pid_t& g : g_running) {
    if (g <= 0) {
      g = group;
      return;
    }
  }
}

void removeRunning(pid_t group) {
  for (pid_t& g : g_running) {
    if (g == group) g = -1;
  }
}

long long monotonicMs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Makes writes to the descriptor return at once when it takes nothing.
void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

const char* portName(int port) { return port >= 0 && port < PORT_COUNT ? PORT_NAMES[port] : ""; }

std::string outputResultText(int code) {
  switch (code) {
    case OUTPUT_COMMAND_FAILED: return "the command failed";
    case OUTPUT_STOPPED: return "stopped while the output took nothing";
    case OUTPUT_NO_DEVICE: return "the device does not exist";
    default: return "unknown output result " + std::to_string(code);
  }
}

std::string portVariable(int port) {
  return port >= 0 && port < PORT_COUNT ? std::string("TAVO_") + PORT_NAMES[port] : "";
}

OutputTarget portTarget(int port, const std::string& value) {
  OutputTarget t;
  t.isDisk = false;
  if (port < 0 || port >= PORT_COUNT) return t;
  if (value.empty()) {
    t.path = PORT_PATHS[port];
    t.mayCreate = false;
  } else if (value[0] == '|') {
    t.path = value.substr(1);
    t.command = true;
  } else {
    t.path = value;
  }
  return t;
}

OutputTarget diskTarget(const std::string& path) {
  return OutputTarget{path, false, true, true, {}};
}

std::string targetText(const OutputTarget& target) {
  return target.command ? "|" + target.path : target.path;
}

Output::~Output() { stop(); }

int Output::open(const OutputTarget& target, bool append) {
  close();
  target_ = target;
  detail_.clear();
  if (!target.command && !target.baseDirectory.empty() && !target.path.empty() &&
      target.path[0] != '/') {
    target_.path = joinPath(target.baseDirectory, target.path);
  }
  if (target.command) return startCommand();
  // A device this system does not have (the default device missing, or a
  // path in a directory that does not exist) is no printer that is not
  // ready: it is reported at once, and nothing is created.
  if (!target.isDisk) {
    if (target.mayCreate) {
      size_t slash = target_.path.rfind('/');
      std::string dir = slash == std::string::npos ? "."
                        : slash == 0               ? "/"
                                                   : target_.path.substr(0, slash);
      if (!isDirectory(dir)) return OUTPUT_NO_DEVICE;
    } else if (int err = pathError(target_.path); err == ENOENT || err == ENOTDIR) {
      return OUTPUT_NO_DEVICE;
    }
  }
  File::Mode mode;
  if (!target.isDisk) {
    mode = target.mayCreate ? File::Mode::DeviceWriteCreate : File::Mode::DeviceWrite;
  } else {
    mode = append ? File::Mode::WriteAppend : File::Mode::WriteTruncate;
  }
  int err = file_.open(target_.path, mode, target.isDisk);
  if (err == 0) setNonBlocking(file_.fd());
  return err;
}

int Output::startCommand() {
  for (;;) {
    int err = takeFault(Fault::Open);
    if (err == 0) {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
      char errName[] = "/tmp/tavo-rex-command-XXXXXX";
      errorFd_ = ::mkostemp(errName, O_CLOEXEC);
      if (errorFd_ >= 0) ::unlink(errName);
      // A command that ends early must give a write error, not end the
      // program; the command itself gets the default back.
      if (!pipeIgnored_) {
        previousPipe_ = ::signal(SIGPIPE, SIG_IGN);
        pipeIgnored_ = true;
      }
      pid_t pid = ::fork();
      if (pid == 0) {
        // A group of its own, so that a command of several processes can
        // be ended as a whole when the listing is stopped.
        ::setpgid(0, 0);
        ::signal(SIGPIPE, SIG_DFL);
        if (!target_.baseDirectory.empty() && ::chdir(target_.baseDirectory.c_str()) != 0) {
          ::_exit(126);
        }
        ::dup2(fds[0], 0);
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) ::dup2(null, 1);
        ::dup2(errorFd_ >= 0 ? errorFd_ : (null >= 0 ? null : 2), 2);
        ::execl("/bin/sh", "sh", "-c", target_.path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
      }
      ::close(fds[0]);
      if (pid < 0) {
        err = errno;
        ::close(fds[1]);
      } else {
        ::setpgid(pid, pid);
        child_ = pid;
        addRunning(pid);
        setNonBlocking(fds[1]);
        file_.adopt(UniqueFd(fds[1]), false);
        return 0;
      }
    }
    if (!retryAfterDeviceError(err, false)) return err;
  }
}

int Output::write(const void* buf, int64_t n) {
  const auto* p = static_cast<const uint8_t*>(buf);
  taken_ = 0;
  while (n > 0) {
    int err = takeFault(Fault::Write);
    if (err == 0) {
      if (FaultSeams::isBound() && FaultSeams::instance().ioObserver)
        observeIo({IoEvent::Kind::Write, file_.fd(), ::lseek(file_.fd(), 0, SEEK_CUR), p, n});
      ssize_t w = ::write(file_.fd(), p, static_cast<size_t>(n));
      if (w > 0) {
        p += w;
        n -= w;
        taken_ += w;
        continue;
      }
      err = w == 0 ? ENOSPC : errno;
      // The output takes nothing now, or a signal came: wait (and let the
      // wait callback see the keyboard and the signal).
      if (err == EAGAIN || err == EINTR) {
        if (int r = waitWritable(); r != 0) return r;
        continue;
      }
    }
    if (err == EPIPE && target_.command) {
      // The command stopped reading before it read everything: a failed
      // command, with its status and error when it gave them (a retry
      // would only run it to the same end again). One that goes on
      // running is waited for as at the close.
      file_.close();
      int r = reapCommand();
      if (r == OUTPUT_STOPPED) return r;
      if (r == 0) detail_ = "it ended before it read the whole listing";
      return OUTPUT_COMMAND_FAILED;
    }
    if (!retryAfterDeviceError(err, target_.isDisk)) return err;
  }
  return 0;
}

int Output::waitWritable() {
  for (;;) {
    struct pollfd fd = {file_.fd(), POLLOUT, 0};
    int r = ::poll(&fd, 1, OUTPUT_WAIT_SLICE_MS);
    // Room again, or an error or hang-up that the next write reports.
    if (r > 0) return 0;
    if (r < 0 && errno != EINTR) return errno;
    if (wait_ && !wait_()) return OUTPUT_STOPPED;
  }
}

int Output::commandResult(bool known, int status) {
  int result = 0;
  if (!known) {
    detail_ = "its status is unknown";
    result = OUTPUT_COMMAND_FAILED;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    detail_ = "exit status " + std::to_string(WEXITSTATUS(status));
    result = OUTPUT_COMMAND_FAILED;
  } else if (WIFSIGNALED(status)) {
    detail_ = "ended by signal " + std::to_string(WTERMSIG(status));
    result = OUTPUT_COMMAND_FAILED;
  }
  if (result != 0 && errorFd_ >= 0) {
    std::string line = firstLine(errorFd_);
    if (!line.empty()) detail_ += ": " + line;
  }
  return result;
}

int Output::reapCommand() {
  if (child_ < 0) return 0;
  int status = 0;
  pid_t r;
  for (;;) {
    r = ::waitpid(child_, &status, WNOHANG);
    if (r != 0 && !(r < 0 && errno == EINTR)) break;
    if (r == 0) {
      ::poll(nullptr, 0, OUTPUT_WAIT_SLICE_MS);
      if (wait_ && !wait_()) {
        endCommand();
        return OUTPUT_STOPPED;
      }
    }
  }
  removeRunning(child_);
  child_ = -1;
  int result = commandResult(r > 0, status);
  if (errorFd_ >= 0) {
    ::close(errorFd_);
    errorFd_ = -1;
  }
  return result;
}

void Output::endCommand() {
  if (child_ < 0) return;
  const pid_t group = child_;
  ::kill(-group, SIGTERM);
  ::kill(-group, SIGCONT);  // a stopped command must run to end
  const long long deadline = monotonicMs() + OUTPUT_END_GRACE_MS;
  int status = 0;
  pid_t r = 0;
  for (;;) {
    r = ::waitpid(group, &status, WNOHANG);
    if (r > 0 || (r < 0 && errno != EINTR)) break;
    if (monotonicMs() >= deadline) {
      ::kill(-group, SIGKILL);
      do {
        r = ::waitpid(group, &status, 0);
      } while (r < 0 && errno == EINTR);
      break;
    }
    ::poll(nullptr, 0, 10);
  }
  // The rest of the group (a pipeline's other commands) goes too.
  ::kill(-group, SIGKILL);
  removeRunning(group);
  child_ = -1;
  if (errorFd_ >= 0) {
    ::close(errorFd_);
    errorFd_ = -1;
  }
}

int Output::close() {
  int err = file_.close();
  if (target_.command && (child_ >= 0 || errorFd_ >= 0)) {
    int r = reapCommand();
    if (err == 0 || r == OUTPUT_STOPPED) err = r;
  }
  if (pipeIgnored_) {
    ::signal(SIGPIPE, previousPipe_);
    pipeIgnored_ = false;
  }
  return err;
}

void Output::stop() {
  // A terminal device drops what it still holds, so that its close does
  // not wait for output that is not being taken.
  if (file_.isOpen() && ::isatty(file_.fd())) ::tcflush(file_.fd(), TCOFLUSH);
  (void)file_.release();  // closed as it goes, without the fault seam
  if (target_.command) endCommand();
  if (pipeIgnored_) {
    ::signal(SIGPIPE, previousPipe_);
    pipeIgnored_ = false;
  }
}

}  // namespace tavo::storage

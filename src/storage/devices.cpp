#include "storage/devices.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "storage/faults.h"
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

}  // namespace

const char* portName(int port) { return port >= 0 && port < PORT_COUNT ? PORT_NAMES[port] : ""; }

std::string outputResultText(int code) {
  switch (code) {
    case OUTPUT_COMMAND_FAILED: return "the command failed";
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

Output::~Output() { close(); }

int Output::open(const OutputTarget& target, bool append) {
  close();
  target_ = target;
  detail_.clear();
  if (!target.command && !target.baseDirectory.empty() && !target.path.empty() &&
      target.path[0] != '/') {
    target_.path = joinPath(target.baseDirectory, target.path);
  }
  if (target.command) return startCommand();
  // A path in a directory that does not exist is no printer that is not
  // ready: it is reported at once with its reason.
  if (!target.isDisk && target.mayCreate) {
    size_t slash = target_.path.rfind('/');
    std::string dir = slash == std::string::npos ? "."
                      : slash == 0               ? "/"
                                                 : target_.path.substr(0, slash);
    if (!isDirectory(dir)) return ENOENT;
  }
  File::Mode mode;
  if (!target.isDisk) {
    mode = target.mayCreate ? File::Mode::DeviceWriteCreate : File::Mode::DeviceWrite;
  } else {
    mode = append ? File::Mode::WriteAppend : File::Mode::WriteTruncate;
  }
  return file_.open(target_.path, mode, target.isDisk);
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
        child_ = pid;
        file_.adopt(UniqueFd(fds[1]), false);
        return 0;
      }
    }
    if (!retryAfterDeviceError(err, false)) return err;
  }
}

int Output::write(const void* buf, int64_t n) {
  int err = file_.write(buf, n);
  if (err != EPIPE || !target_.command) return err;
  // The command ended before it read everything: a failed command, with
  // its status and error when it gave them (a retry would only run it to
  // the same end again).
  file_.close();
  int r = reapCommand();
  if (r == 0) detail_ = "it ended before it read the whole listing";
  return OUTPUT_COMMAND_FAILED;
}

int Output::reapCommand() {
  if (child_ < 0) return 0;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(child_, &status, 0);
  } while (r < 0 && errno == EINTR);
  child_ = -1;
  int result = 0;
  if (r < 0) {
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
  if (errorFd_ >= 0) {
    ::close(errorFd_);
    errorFd_ = -1;
  }
  return result;
}

int Output::close() {
  int err = file_.close();
  if (target_.command && (child_ >= 0 || errorFd_ >= 0)) {
    int r = reapCommand();
    if (err == 0) err = r;
  }
  if (pipeIgnored_) {
    ::signal(SIGPIPE, previousPipe_);
    pipeIgnored_ = false;
  }
  return err;
}

}  // namespace tavo::storage

/*
 * Wraps POSIX descriptors and path calls so that failures come back as return values. Opening,
 * reading and writing share one loop: ask takeFault for an injected error, make the system call if
 * there is none, then let retryAfterDeviceError choose between another round and returning the
 * error. A File owns at most one descriptor, and fd_ is -1 when it has none. Opening, adopting,
 * move assignment and destruction all go through close() first, so an old descriptor is released
 * before it is replaced.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/faults.h"

namespace tavo::platform {

// ENOENT shows the split: for a character device it means not ready, for a disk it is an ordinary
// missing file and gives false.
bool isNotReady(int err, bool isDisk) {
  if (isDisk) return err == ENOMEDIUM || err == EIO;
  return err == ENOENT || err == ENXIO || err == ENODEV || err == EBUSY || err == EAGAIN ||
         err == EIO;
}

// Setting the source to -1 makes its destructor's close() do nothing, so the descriptor is closed
// once.
File::File(File&& other) noexcept : fd_(other.fd_), isDisk_(other.isDisk_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  // Without this test, self-assignment would close the descriptor and keep -1.
  if (this != &other) {
    close();
    fd_ = other.fd_;
    isDisk_ = other.isDisk_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() { close(); }

int File::open(const std::string& path, Mode mode, bool isDisk) {
  close();
  isDisk_ = isDisk;
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::ReadOnly: flags |= O_RDONLY; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    case Mode::WriteAppend: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    case Mode::WriteTruncate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case Mode::DeviceWrite: flags |= O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY; break;
    case Mode::DeviceWriteCreate:
      flags |= O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY;
      break;
  }
  bool device = mode == Mode::DeviceWrite || mode == Mode::DeviceWriteCreate;
  for (;;) {
    // An injected error skips the real open but takes the same retry path as errno.
    int err = takeFault(Fault::Open);
    if (err == 0) {
      fd_ = ::open(path.c_str(), flags, 0666);
      if (fd_ >= 0) {
        // Writes wait for a slow device; only the open must not.
        if (device) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        return 0;
      }
      err = errno;
    }
    if (!retryAfterDeviceError(err, isDisk_)) return err;
  }
}

void File::adopt(int fd, bool isDisk) {
  close();
  fd_ = fd;
  isDisk_ = isDisk;
}

int File::openRegular(const std::string& path, bool& readOnly) {
  close();
  isDisk_ = true;
  readOnly = false;
  // O_NONBLOCK keeps a FIFO from blocking the open; the type is checked on
  // the open descriptor, so nothing can swap the file in between.
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  for (;;) {
    int err = takeFault(Fault::Open);
    if (err == 0) {
      fd_ = ::open(path.c_str(), flags | O_RDWR);
      if (fd_ < 0) err = errno;
    }
    // The read-only attempt draws a second Open fault, so a test that fails both attempts needs
    // two.
    if (fd_ < 0 && (err == EACCES || err == EROFS || err == EPERM || err == ETXTBSY)) {
      err = takeFault(Fault::Open);
      if (err == 0) {
        fd_ = ::open(path.c_str(), flags | O_RDONLY);
        readOnly = fd_ >= 0;
        if (fd_ < 0) err = errno;
      }
    }
    if (fd_ >= 0) break;
    if (err == EISDIR) return NOT_REGULAR_FILE;
    if (!retryAfterDeviceError(err, isDisk_)) return err;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    // The read-only attempt may have set this before the type check rejected the file.
    readOnly = false;
    return NOT_REGULAR_FILE;
  }
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  return 0;
}

int64_t File::read(void* buf, int64_t n) {
  for (;;) {
    int err = takeFault(Fault::Read);
    if (err == 0) {
      ssize_t r = ::read(fd_, buf, static_cast<size_t>(n));
      if (r >= 0) return r;
      err = errno;
      if (err == EINTR) continue;
    }
    // Negated so that one return value carries both a byte count and an error.
    if (!retryAfterDeviceError(err, isDisk_)) return -err;
  }
}

// Resumes after short writes: if 4 of 10 bytes go out, p moves by 4 and n drops to 6, and a retry
// sends only the rest.
int File::write(const void* buf, int64_t n) {
  const auto* p = static_cast<const uint8_t*>(buf);
  while (n > 0) {
    int err = takeFault(Fault::Write);
    if (err == 0) {
      ssize_t w = ::write(fd_, p, static_cast<size_t>(n));
      if (w > 0) {
        p += w;
        n -= w;
        continue;
      }
      // A zero-byte write sets no errno, so it is reported as a full disk.
      err = w == 0 ? ENOSPC : errno;
      if (err == EINTR) continue;
    }
    if (!retryAfterDeviceError(err, isDisk_)) return err;
  }
  return 0;
}

int File::seek(int64_t offset) {
  int err = takeFault(Fault::Seek);
  if (err != 0) return err;
  return ::lseek(fd_, offset, SEEK_SET) < 0 ? errno : 0;
}

int64_t File::size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

bool File::modifiedTime(std::tm& out) const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
  time_t t = st.st_mtime;
  return ::localtime_r(&t, &out) != nullptr;
}

int File::close() {
  if (fd_ < 0) return 0;
  // An injected close error still closes the descriptor and clears fd_, so nothing leaks and a
  // second close() returns 0.
  int err = takeFault(Fault::Close);
  int r = ::close(fd_);
  fd_ = -1;
  if (err != 0) return err;
  return r == 0 ? 0 : errno;
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creating an entry needs search permission on the directory as well as write permission.
bool isWritableDirectory(const std::string& path) {
  return isDirectory(path) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

// Works upwards first: for "/a/b/c" with only "/a" present, the recursion stops at "/a", then
// makes "/a/b" and "/a/b/c". For "a/b/", the inner call makes "a/b" and the outer mkdir gets
// EEXIST, taken as success.
int makeDirectories(const std::string& path) {
  if (path.empty()) return ENOENT;
  if (isDirectory(path)) return 0;
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (int err = makeDirectories(path.substr(0, slash)); err != 0) return err;
  }
  if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return 0;
  return errno;
}

std::string executablePath() {
  std::vector<char> buf(4096);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  // readlink adds no terminating zero, so the length must come from n.
  return std::string(buf.data(), static_cast<size_t>(n));
}

std::string joinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

std::string absolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string cwd = currentDirectory();
  if (path.empty() || path == ".") return cwd;
  // back() needs a non-empty cwd, which currentDirectory ensures by falling back to "/".
  return cwd.back() == '/' ? cwd + path : cwd + "/" + path;
}

int removeFile(const std::string& path) {
  int err = takeFault(Fault::Remove);
  if (err != 0) return err;
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

std::string currentDirectory() {
  std::vector<char> buf(4096);
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) return buf.data();
    // Only ERANGE means the buffer was too small; it then doubles, 4096 to 8192, and the call
    // repeats.
    if (errno != ERANGE) return "/";
    buf.resize(buf.size() * 2);
  }
}

// Changes the directory of the whole process, so later relative paths and absolutePath results
// follow it.
int changeDirectory(const std::string& path) {
  int err = takeFault(Fault::ChangeDir);
  if (err != 0) return err;
  return ::chdir(path.c_str()) == 0 ? 0 : errno;
}

std::string errorText(int err) { return std::strerror(err); }

}  // namespace tavo::platform

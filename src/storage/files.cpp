/*
 * Opens, reads, writes, sizes and flushes files through a File that holds one descriptor, and
 * answers questions about paths. The usual call is a loop: take an armed fault or make the system
 * call, repeat on EINTR, hand a not-ready error to the device-error handler, and return the error
 * if no retry is wanted. isDisk_, set when a descriptor is opened or adopted, picks which errors
 * count as not ready. Opening or adopting first closes what the object held. Calls that return a
 * count or a size give a negated errno on failure.
 */
#include "storage/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "storage/devices.h"
#include "storage/faults.h"
#include "storage/file_copy.h"

namespace tavo::storage {

// The sets differ because a missing name is a plain answer for a disk file but may mean an absent
// device: ENOENT is returned at once for a disk and goes to the handler for a device.
bool isNotReady(int err, bool isDisk) {
  if (isDisk) return err == ENOMEDIUM || err == EIO;
  return err == ENOENT || err == ENXIO || err == ENODEV || err == EBUSY || err == EAGAIN ||
         err == EIO;
}

int File::open(const std::string& path, Mode mode, bool isDisk) {
  close();
  isDisk_ = isDisk;
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::ReadOnly: flags |= O_RDONLY; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    // A disk file written whole or added to: opened without waiting, so that
    // a FIFO planted under its name cannot hold the program, and refused
    // unless it is a regular file.
    case Mode::WriteAppend: flags |= O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY; break;
    case Mode::WriteTruncate: flags |= O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY; break;
    case Mode::DeviceWrite: flags |= O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY; break;
    case Mode::DeviceWriteCreate:
      flags |= O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY;
      break;
  }
  // The device modes skip the regular-file check, and for them ENXIO goes on to the retry test
  // instead of being reported as a FIFO.
  bool device = mode == Mode::DeviceWrite || mode == Mode::DeviceWriteCreate;
  for (;;) {
    int err = takeFault(Fault::Open);
    if (err == 0) {
      UniqueFd opened(::open(path.c_str(), flags, 0666));
      if (opened.valid()) {
        const int fd = opened.get();
        struct stat st {};
        if (!device && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
          return S_ISFIFO(st.st_mode)   ? IS_FIFO
                 : S_ISDIR(st.st_mode)  ? IS_DIRECTORY
                 : S_ISSOCK(st.st_mode) ? IS_SOCKET
                                        : IS_DEVICE;
        }
        // Writes wait for a slow device; only the open must not.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // The descriptor is stored only after the kind check, so a refused file never becomes the
        // object's file.
        fd_ = std::move(opened);
        return 0;
      }
      err = errno;
      // A FIFO with no reader: refused as a FIFO, not as a device not ready.
      if (!device && err == ENXIO) return IS_FIFO;
    }
    if (!retryAfterDeviceError(err, isDisk_)) return err;
  }
}

namespace {

// The refusal code for a kind of file that is not regular.
int kindCode(mode_t mode) {
  // The mode comes from a status that followed links, so a link is judged by its target.
  if (S_ISDIR(mode)) return IS_DIRECTORY;
  if (S_ISFIFO(mode)) return IS_FIFO;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return IS_DEVICE;
  if (S_ISSOCK(mode)) return IS_SOCKET;
  return NOT_REGULAR_FILE;
}

bool isDanglingLink(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself. pinPath asks after an open that follows links gave ENOENT, so
  // a link found here is one whose target is missing.
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A descriptor that pins the path's inode without opening the file for
// reading or writing (O_PATH), with its status. Returns 0, the error
// number, or DANGLING_LINK.
int pinPath(const std::string& path, int& fd, struct stat& st) {
  for (;;) {
    int err = takeFault(Fault::Stat);
    if (err == 0) {
      // O_PATH neither waits on a FIFO nor needs read permission on the file, so the kind can be
      // judged before the real open.
      fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
      if (fd >= 0) {
        if (::fstat(fd, &st) == 0) return 0;
        err = errno;
        ::close(fd);
        // The number is closed and may be reused, so it must not stay in the caller's variable.
        fd = -1;
      } else {
        err = errno;
        if (err == ENOENT && isDanglingLink(path)) return DANGLING_LINK;
      }
    }
    if (!retryAfterDeviceError(err, true)) return err;
  }
}

// Opens the pinned file itself with `access` (O_RDWR or O_RDONLY), so the
// file opened is the one whose kind was checked. Without /proc the path is
// opened again without blocking and its kind checked on the descriptor.
// Returns the descriptor, or -1 with `err` set.
int openPinned(int pinned, const std::string& path, int access, int& err) {
  err = takeFault(Fault::Open);
  if (err != 0) return -1;
  const int flags = access | O_CLOEXEC | O_NOCTTY;
  std::string self = "/proc/self/fd/" + std::to_string(pinned);
  int fd = ::open(self.c_str(), flags);
  // The pinned descriptor is still open, so ENOENT is taken to mean that /proc is not there.
  // Another error is the answer for the file itself, such as EACCES, which openRegular follows
  // with a read-only try.
  if (fd >= 0 || errno != ENOENT) {
    err = fd >= 0 ? 0 : errno;
    return fd;
  }
  fd = ::open(path.c_str(), flags | O_NONBLOCK);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  struct stat st {};
  // The path may name a different file by now, so the earlier check does not count. A failed fstat
  // gives its errno, a regular file 0, and another kind its refusal code.
  err = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : kindCode(st.st_mode);
  if (err != 0) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Errors that can come from asking for write access, where reading may still be allowed; ETXTBSY
// is a program file that is being run.
bool mayOpenReadOnly(int err) {
  return err == EACCES || err == EROFS || err == EPERM || err == ETXTBSY;
}

// stat with the fault seam, asking the device-error handler when the disk
// is not ready. Returns 0 or the error number.
int statPath(const std::string& path, struct stat& st) {
  for (;;) {
    int err = takeFault(Fault::Stat);
    if (err == 0) {
      if (::stat(path.c_str(), &st) == 0) return 0;
      err = errno;
    }
    if (!retryAfterDeviceError(err, true)) return err;
  }
}

}  // namespace

// Codes in the output and copy ranges go to their own text functions before the switch. A positive
// value not listed here is read as an errno; 0 or another negative value gives "unknown result"
// and the number.
std::string errorText(int err) {
  if (base::inDomain(err, base::RESULT_OUTPUTS)) return outputResultText(err);
  if (base::inDomain(err, base::RESULT_COPY)) return copyResultText(err);
  switch (err) {
    case IS_DIRECTORY: return "is a directory";
    case IS_FIFO: return "is a FIFO";
    case IS_DEVICE: return "is a device";
    case IS_SOCKET: return "is a socket";
    case DANGLING_LINK: return "is a link that leads nowhere";
    case NOT_REGULAR_FILE: return "is not a regular file";
    default: return err > 0 ? std::strerror(err) : "unknown result " + std::to_string(err);
  }
}

// Takes ownership of an open descriptor without checking its kind. The error of closing the
// earlier one is dropped, so a caller that needs it must call close first.
void File::adopt(UniqueFd fd, bool isDisk) {
  close();
  fd_ = std::move(fd);
  isDisk_ = isDisk;
}

// Hands the descriptor over without closing it or asking for a Close fault. copyFileReplacing uses
// this to close the descriptor itself and see the result.
UniqueFd File::release() { return std::move(fd_); }

// Pins the path, checks the kind on the pin, then opens the pinned file read-write, or read-only
// when writing is refused. The pin is held across retries, so with /proc a file renamed over the
// path in the meantime is not opened by mistake.
int File::openRegular(const std::string& path, bool& readOnly) {
  close();
  isDisk_ = true;
  readOnly = false;
  int pinned = -1;
  struct stat st {};
  if (int err = pinPath(path, pinned, st); err != 0) return err;
  if (!S_ISREG(st.st_mode)) {
    ::close(pinned);
    return kindCode(st.st_mode);
  }
  int err = 0;
  for (;;) {
    fd_.reset(openPinned(pinned, path, O_RDWR, err));
    if (!fd_.valid() && mayOpenReadOnly(err)) {
      // This call overwrites `err`, so when both tries fail, the read-only error decides about a
      // retry and is the one returned.
      fd_.reset(openPinned(pinned, path, O_RDONLY, err));
      readOnly = fd_.valid();
    }
    if (fd_.valid() || !retryAfterDeviceError(err, isDisk_)) break;
  }
  ::close(pinned);
  return fd_.valid() ? 0 : err;
}

// Makes one successful read at the current offset, so the count may be less than n before the end
// of the file; 0 means the end. Use readAt to have the buffer filled.
int64_t File::read(void* buf, int64_t n) {
  for (;;) {
    int err = takeFault(Fault::Read);
    if (err == 0) {
      ssize_t r = ::read(fd(), buf, static_cast<size_t>(n));
      if (r >= 0) return r;
      err = errno;
      if (err == EINTR) continue;
    }
    if (!retryAfterDeviceError(err, isDisk_)) return -err;
  }
}

// Writes all n bytes at the current offset, going on after short writes: if 4 of 10 bytes are
// taken, the next turn writes the other 6. A fault is asked for on each turn, so it can strike
// after part of the data is out, and its error may be retried.
int File::write(const void* buf, int64_t n) {
  const auto* p = static_cast<const uint8_t*>(buf);
  while (n > 0) {
    int err = takeFault(Fault::Write);
    if (err == 0) {
      // The event needs an offset, which costs an lseek, so it is looked up only when an observer
      // is installed.
      if (FaultSeams::isBound() && FaultSeams::instance().ioObserver)
        observeIo({IoEvent::Kind::Write, fd(), ::lseek(fd(), 0, SEEK_CUR), p, n});
      ssize_t w = ::write(fd(), p, static_cast<size_t>(n));
      if (w > 0) {
        p += w;
        n -= w;
        continue;
      }
      // A write that takes nothing sets no errno, so it is reported as a full disk.
      err = w == 0 ? ENOSPC : errno;
      if (err == EINTR) continue;
    }
    if (!retryAfterDeviceError(err, isDisk_)) return err;
  }
  return 0;
}

// Moves the offset that read and write use; readAt and writeAt take their own offsets and leave it
// alone. An armed fault is returned without asking the handler.
int File::seek(int64_t offset) {
  int err = takeFault(Fault::Seek);
  if (err != 0) return err;
  return ::lseek(fd(), offset, SEEK_SET) < 0 ? errno : 0;
}

int64_t File::size() const {
  struct stat st {};
  if (::fstat(fd(), &st) != 0) return -errno;
  return st.st_size;
}

namespace {

// Sets `valid`; the failing paths return a default-made stamp instead. Device and inode let a
// comparison notice another file put under the same name, even when size and time agree.
File::Stamp stampFrom(const struct stat& st) {
  File::Stamp s;
  s.valid = true;
  s.size = st.st_size;
  s.modifiedSec = st.st_mtim.tv_sec;
  s.modifiedNsec = st.st_mtim.tv_nsec;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  return s;
}

}  // namespace

File::Stamp File::stamp() const {
  struct stat st {};
  if (!isOpen() || ::fstat(fd(), &st) != 0) return {};
  return stampFrom(st);
}

// Follows links, and gives the default-made stamp for a path that is missing or not a regular
// file.
File::Stamp File::stampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return stampFrom(st);
}

// Unlike stampOf, accepts any kind of file, so a directory gets a stamp too.
File::Stamp File::entryStampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return stampFrom(st);
}

// Repeats pread until n bytes are in or the file ends: asking for 100 bytes when 60 are left
// returns 60. An error after some bytes returns -errno, and the partial count is lost.
int64_t File::readAt(void* buf, int64_t n, int64_t offset) const {
  auto* p = static_cast<uint8_t*>(buf);
  int64_t got = 0;
  while (got < n) {
    int err = takeFault(Fault::Read);
    if (err == 0) {
      ssize_t r = ::pread(fd(), p + got, static_cast<size_t>(n - got), offset + got);
      if (r == 0) break;
      if (r > 0) {
        got += r;
        continue;
      }
      err = errno;
      if (err == EINTR) continue;
    }
    if (!retryAfterDeviceError(err, isDisk_)) return -err;
  }
  return got;
}

// Reads like readAt but never asks the device-error handler, which may end the process. A
// not-ready disk or an armed fault comes back as -errno at once.
int64_t File::readAtUnattended(void* buf, int64_t n, int64_t offset) const {
  auto* p = static_cast<uint8_t*>(buf);
  int64_t got = 0;
  while (got < n) {
    if (int err = takeFault(Fault::Read); err != 0) return -err;
    ssize_t r = ::pread(fd(), p + got, static_cast<size_t>(n - got), offset + got);
    if (r == 0) break;
    if (r > 0) {
      got += r;
      continue;
    }
    if (errno != EINTR) return -errno;
  }
  return got;
}

// Unlike write, takes a fault once, before any byte is written, and returns it without asking the
// handler. The observer is told of the whole range before the first pwrite, so retries and short
// writes add no events.
int File::writeAt(const void* buf, int64_t n, int64_t offset) {
  const auto* p = static_cast<const uint8_t*>(buf);
  int err = takeFault(Fault::Write);
  if (err != 0) return err;
  observeIo({IoEvent::Kind::Write, fd(), offset, buf, n});
  while (n > 0) {
    ssize_t w = ::pwrite(fd(), p, static_cast<size_t>(n), offset);
    if (w > 0) {
      p += w;
      n -= w;
      offset += w;
      continue;
    }
    err = w == 0 ? ENOSPC : errno;
    if (err == EINTR) continue;
    if (!retryAfterDeviceError(err, isDisk_)) return err;
  }
  return 0;
}

bool File::isWritable() const {
  int flags = ::fcntl(fd(), F_GETFL);
  // The access mode is a field, not a set of bits, and O_RDONLY is 0 on Linux, so it must be
  // masked out and compared.
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

// `oldSize` must be the file's current size, since the new space starts there and a failure cuts
// the file back to it. Growing 4096 by 8192 ends at 12288, which is the size the observer gets.
int File::growReserved(int64_t oldSize, int64_t length) {
  int err = takeFault(Fault::Allocate);
  if (err != 0) return err;
  if (::fallocate(fd(), 0, oldSize, length) == 0) {
    observeIo({IoEvent::Kind::Resize, fd(), oldSize + length, nullptr, 0});
    return 0;
  }
  err = errno;
  if (err == EOPNOTSUPP || err == ENOSYS) {
    // The file system cannot reserve: the library writes the blocks.
    err = ::posix_fallocate(fd(), oldSize, length);
    // posix_fallocate returns its error and leaves errno alone.
    if (err == 0) {
      observeIo({IoEvent::Kind::Resize, fd(), oldSize + length, nullptr, 0});
      return 0;
    }
  }
  // A part may have been allocated before the failure.
  if (size() != oldSize) (void)::ftruncate(fd(), oldSize);
  return err;
}

int File::reserveRange(int64_t offset, int64_t length) {
  int err = takeFault(Fault::Allocate);
  if (err != 0) return err;
  if (::fallocate(fd(), 0, offset, length) == 0) return 0;
  err = errno;
  // A file system that cannot reserve counts as success, so later writes can still fail with
  // ENOSPC after a 0 from here.
  return err == EOPNOTSUPP || err == ENOSYS ? 0 : err;
}

// The bytes from `position` on move up by `length`. The file system wants both values in whole
// blocks and a position inside the file, so callers need another way when this returns an error.
int File::insertRange(int64_t position, int64_t length) {
  int err = takeFault(Fault::Allocate);
  if (err != 0) return err;
  return ::fallocate(fd(), FALLOC_FL_INSERT_RANGE, position, length) == 0 ? 0 : errno;
}

// The bytes after the range move down by `length`. The range must end before the end of the file;
// to cut the tail, use setSize. No fault is taken here.
int File::collapseRange(int64_t position, int64_t length) {
  return ::fallocate(fd(), FALLOC_FL_COLLAPSE_RANGE, position, length) == 0 ? 0 : errno;
}

// 0 stands for unknown, so test for it before dividing or rounding by the result.
int64_t File::blockSize() const {
  struct statfs fs {};
  if (::fstatfs(fd(), &fs) != 0 || fs.f_bsize <= 0) return 0;
  return fs.f_bsize;
}

int File::setSize(int64_t size) {
  // Reported once before the loop, so the event comes even if ftruncate then fails.
  observeIo({IoEvent::Kind::Resize, fd(), size, nullptr, 0});
  for (;;) {
    if (::ftruncate(fd(), size) == 0) return 0;
    int err = errno;
    if (err == EINTR) continue;
    if (!retryAfterDeviceError(err, isDisk_)) return err;
  }
}

int File::flushData() {
  int err = takeFault(Fault::Flush);
  if (err != 0) return err;
  for (;;) {
    if (::fdatasync(fd()) == 0) break;
    err = errno;
    if (err == EINTR) continue;
    // A descriptor that cannot be flushed (a pipe, some special files) has
    // nothing to lose.
    if (err == EINVAL || err == EROFS) break;
    if (!retryAfterDeviceError(err, isDisk_)) return err;
  }
  // Reported after fdatasync, so a flush that returned an error leaves no event.
  observeIo({IoEvent::Kind::Flush, fd(), 0, nullptr, 0});
  return 0;
}

// A length of 0 means up to the end of the file. This gives no promise that the data has arrived;
// flushData is still needed for that.
void File::startWriteback() { (void)::sync_file_range(fd(), 0, 0, SYNC_FILE_RANGE_WRITE); }

int flushDirectory(const std::string& dir) {
  // A directory can be opened only for reading, and fsync accepts such a descriptor. O_DIRECTORY
  // makes another kind of file fail with ENOTDIR.
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return errno;
  while (::fsync(fd.get()) != 0) {
    if (errno == EINTR) continue;
    // A file system that cannot flush a directory has nothing to lose.
    return errno != EINVAL && errno != EROFS ? errno : 0;
  }
  return 0;
}

// Replaces an existing `to` in one step, and fails with EXDEV across file systems. The new name is
// sure to last only after flushDirectory on its directory.
int renamePath(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool File::isSameFile(const std::string& path) const {
  struct stat open {};
  struct stat named {};
  if (!isOpen() || ::fstat(fd(), &open) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  // An inode number is unique only within its device, so both must match. Hard links and symbolic
  // links to the open file therefore count as the same file.
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Gives the time in the local time zone; `out` is meaningful only when this returns true.
bool File::modifiedTime(std::tm& out) const {
  struct stat st {};
  if (!isOpen() || ::fstat(fd(), &st) != 0) return false;
  time_t t = st.st_mtime;
  return ::localtime_r(&t, &out) != nullptr;
}

int File::close() {
  if (!isOpen()) return 0;
  // The descriptor is closed even when a fault is armed, and the fault's error then wins over the
  // real result. Closing an object that is not open returns earlier and uses up no fault.
  int err = takeFault(Fault::Close);
  int r = fd_.close();
  return err != 0 ? err : r;
}

// Any error counts as absent, so a link to nothing or a path behind a directory that may not be
// searched gives false. A not-ready disk asks the handler first.
bool fileExists(const std::string& path) {
  struct stat st {};
  return statPath(path, st) == 0;
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return statPath(path, st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return statPath(path, st) == 0 && S_ISDIR(st.st_mode);
}

bool isWritableDirectory(const std::string& path) {
  // Making a name in a directory needs both write and search permission. access tests with the
  // real user and group IDs, not the effective ones.
  return isDirectory(path) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

// Makes missing parents first by calling itself on the shorter path. For "a/b/" it makes "a", then
// "a/b", and the last mkdir finds the directory there, which counts as success. Directories
// already made stay when a later one fails.
int makeDirectories(const std::string& path, unsigned mode) {
  if (path.empty()) return ENOENT;
  if (isDirectory(path)) return 0;
  size_t slash = path.find_last_of('/');
  // A slash at position 0 is skipped, since the root's own prefix would be an empty path and give
  // ENOENT.
  if (slash != std::string::npos && slash > 0) {
    if (int err = makeDirectories(path.substr(0, slash), mode); err != 0) return err;
  }
  for (;;) {
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return 0;
    // Another process may have made the name since the check above, so EEXIST is an error only
    // when the name is not a directory.
    if (errno == EEXIST) return isDirectory(path) ? 0 : ENOTDIR;
    if (int err = errno; !retryAfterDeviceError(err, true)) return err;
  }
}

std::string executablePath() {
  std::vector<char> buf(4096);
  // readlink adds no terminating zero, so the string is built from the returned count.
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  return std::string(buf.data(), static_cast<size_t>(n));
}

// An empty directory leaves the name relative, and a slash at the end is not doubled: "/" and "a"
// give "/a".
std::string joinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// Only joins text; links and ".." stay as they are, so "../a" in "/x" becomes "/x/../a". The
// result depends on the current directory at the time of the call.
std::string absolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string cwd = currentDirectory();
  if (path.empty() || path == ".") return cwd;
  return cwd.back() == '/' ? cwd + path : cwd + "/" + path;
}

// Asks for a fault again on each turn, so one armed for several counts can outlast several
// retries.
int removeFile(const std::string& path) {
  for (;;) {
    int err = takeFault(Fault::Remove);
    if (err == 0) {
      if (::unlink(path.c_str()) == 0) return 0;
      err = errno;
    }
    if (!retryAfterDeviceError(err, true)) return err;
  }
}

int currentDirectory(std::string& out) {
  std::vector<char> buf(4096);
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) {
      out = buf.data();
      return 0;
    }
    int err = errno;
    // The path did not fit: the buffer doubles from 4096 to 8192 and so on, without asking the
    // handler.
    if (err == ERANGE) {
      buf.resize(buf.size() * 2);
    } else if (!retryAfterDeviceError(err, true)) {
      return err;
    }
  }
}

// Falls back to "/" when the directory cannot be found, so callers such as absolutePath get a
// string that is not empty. Use the other overload to see the error.
std::string currentDirectory() {
  std::string cwd;
  return currentDirectory(cwd) == 0 ? cwd : std::string("/");
}

// The current directory belongs to the whole process, so this changes what relative paths mean on
// every thread.
int changeDirectory(const std::string& path) {
  for (;;) {
    int err = takeFault(Fault::ChangeDir);
    if (err == 0) {
      if (::chdir(path.c_str()) == 0) return 0;
      err = errno;
    }
    if (!retryAfterDeviceError(err, true)) return err;
  }
}

}  // namespace tavo::storage

/*
 * Wraps positioned and whole-file system calls on a descriptor the caller owns, without moving its
 * file offset. The looping calls share one pattern: EINTR repeats the call, a not-ready disk goes
 * to the device-error handler, and another error is returned. Where a fault is taken, it comes
 * before the system call, so an injected failure leaves the file untouched by that attempt. Size
 * changes, writes and flushes are also reported to the observer.
 */
#include "storage/fd_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "storage/faults.h"

namespace tavo::storage::fdio {

using storage::Fault;
using storage::IoEvent;
using storage::observeIo;
using storage::retryAfterDeviceError;
using storage::takeFault;

// The fault is asked before each pread, and its error may be retried like a real one. An error
// after some bytes were read returns -errno, not the partial count.
int64_t readAt(int fd, void* buf, int64_t n, int64_t offset) {
  auto* p = static_cast<uint8_t*>(buf);
  int64_t got = 0;
  while (got < n) {
    int err = takeFault(Fault::Read);
    if (err == 0) {
      ssize_t r = ::pread(fd, p + got, static_cast<size_t>(n - got), offset + got);
      if (r == 0) break;
      if (r > 0) {
        got += r;
        continue;
      }
      err = errno;
      if (err == EINTR) continue;
    }
    if (!retryAfterDeviceError(err, true)) return -err;
  }
  return got;
}

int writeAt(int fd, const void* buf, int64_t n, int64_t offset) {
  const auto* p = static_cast<const uint8_t*>(buf);
  int err = takeFault(Fault::Write);
  if (err != 0) return err;
  // Reported once, before the first pwrite and for the whole range, however many short writes
  // follow.
  observeIo({IoEvent::Kind::Write, fd, offset, buf, n});
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, static_cast<size_t>(n), offset);
    if (w > 0) {
      p += w;
      n -= w;
      offset += w;
      continue;
    }
    // A pwrite that accepts nothing sets no errno, so it is treated as a full disk; otherwise a
    // stale errno would be used.
    err = w == 0 ? ENOSPC : errno;
    if (err == EINTR) continue;
    if (!retryAfterDeviceError(err, true)) return err;
  }
  return 0;
}

int64_t sizeOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -errno;
  return st.st_size;
}

bool isWritable(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

// `oldSize` must be the current size: the new space starts there, and a failure cuts the file back
// to it. Growing 4096 by 8192 reports a new size of 12288.
int growReserved(int fd, int64_t oldSize, int64_t length) {
  int err = takeFault(Fault::Allocate);
  if (err != 0) return err;
  if (::fallocate(fd, 0, oldSize, length) == 0) {
    observeIo({IoEvent::Kind::Resize, fd, oldSize + length, nullptr, 0});
    return 0;
  }
  err = errno;
  if (err == EOPNOTSUPP || err == ENOSYS) {
    // The file system cannot reserve: the library writes the blocks.
    err = ::posix_fallocate(fd, oldSize, length);
    // posix_fallocate returns its error and does not set errno.
    if (err == 0) {
      observeIo({IoEvent::Kind::Resize, fd, oldSize + length, nullptr, 0});
      return 0;
    }
  }
  // A part may have been allocated before the failure.
  if (sizeOf(fd) != oldSize) (void)::ftruncate(fd, oldSize);
  return err;
}

int reserveRange(int fd, int64_t offset, int64_t length) {
  int err = takeFault(Fault::Allocate);
  if (err != 0) return err;
  if (::fallocate(fd, 0, offset, length) == 0) return 0;
  err = errno;
  // Reservation is optional here: a file system that cannot reserve counts as success, so 0 does
  // not prove that the space is held.
  return err == EOPNOTSUPP || err == ENOSYS ? 0 : err;
}

// The file system wants both values in whole blocks (see blockSize) and a position before the end
// of the file; otherwise the caller gets an error and must move the bytes itself.
int insertRange(int fd, int64_t position, int64_t length) {
  int err = takeFault(Fault::Allocate);
  if (err != 0) return err;
  return ::fallocate(fd, FALLOC_FL_INSERT_RANGE, position, length) == 0 ? 0 : errno;
}

int collapseRange(int fd, int64_t position, int64_t length) {
  return ::fallocate(fd, FALLOC_FL_COLLAPSE_RANGE, position, length) == 0 ? 0 : errno;
}

int64_t blockSize(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0 || fs.f_bsize <= 0) return 0;
  return fs.f_bsize;
}

int setSize(int fd, int64_t size) {
  // Reported before the call and outside the loop, so retries do not report it again.
  observeIo({IoEvent::Kind::Resize, fd, size, nullptr, 0});
  for (;;) {
    if (::ftruncate(fd, size) == 0) return 0;
    int err = errno;
    if (err == EINTR) continue;
    if (!retryAfterDeviceError(err, true)) return err;
  }
}

int flushData(int fd) {
  int err = takeFault(Fault::Flush);
  if (err != 0) return err;
  for (;;) {
    if (::fdatasync(fd) == 0) break;
    err = errno;
    if (err == EINTR) continue;
    // A descriptor that cannot be flushed (a pipe, some special files) has
    // nothing to lose.
    if (err == EINVAL || err == EROFS) break;
    if (!retryAfterDeviceError(err, true)) return err;
  }
  observeIo({IoEvent::Kind::Flush, fd, 0, nullptr, 0});
  return 0;
}

int flushDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = 0;
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    // A file system that cannot flush a directory has nothing to lose.
    if (errno != EINVAL && errno != EROFS) err = errno;
    break;
  }
  ::close(fd);
  return err;
}

void startWriteback(int fd) { (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

}  // namespace tavo::storage::fdio

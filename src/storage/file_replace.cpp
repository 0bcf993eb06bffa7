/*
 * Replaces a file by writing a temporary one beside it and renaming that over the path, and
 * answers two simple questions about paths. replaceFile settles the permission bits first, then
 * makes, fills, flushes and closes the temporary file before the rename. The temporary sits in the
 * same directory because rename cannot cross file systems. Errors are carried in one variable, so
 * later steps are skipped but the descriptor is still closed and the temporary name removed.
 */
#include "storage/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "storage/faults.h"
#include "storage/files.h"

namespace tavo::storage {

namespace {

constexpr mode_t NEW_FILE_MODE = 0644;

// "a.txt" gives ".", "/a.txt" gives "/", and "/x/a.txt" gives "/x".
std::string parentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The mode the new file gets, or the error that forbids replacing the
// path: a write-protected file stays as the user protected it.
int modeFor(const std::string& path, mode_t& mode) {
  // The umask can be read only by setting it, so it is put back at once. A mask of 027 turns 0644
  // into 0640.
  mode_t mask = ::umask(0);
  ::umask(mask);
  mode = NEW_FILE_MODE & ~mask;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return 0;  // a link or a special file is replaced
  // Rename needs write permission on the directory, not on the old file, so the file's own
  // protection must be tested here. AT_EACCESS tests with the effective IDs.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  mode = st.st_mode & 0777;
  return 0;
}

int writeAll(int fd, std::string_view data) {
  const char* p = data.data();
  size_t n = data.size();
  while (n > 0) {
    int err = takeFault(Fault::Write);
    if (err == 0) {
      ssize_t w = ::write(fd, p, n);
      if (w > 0) {
        p += w;
        n -= static_cast<size_t>(w);
        continue;
      }
      err = w == 0 ? ENOSPC : errno;
      if (err == EINTR) continue;
    }
    if (!retryAfterDeviceError(err, true)) return err;
  }
  return 0;
}

// Makes a new temporary file beside `path`; returns the descriptor or
// -errno.
int makeTemporary(const std::string& path, std::string& temporary) {
  std::string dir = parentOf(path);
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (;;) {
    // Built anew on each turn because mkostemp needs the six X's and writes over them. "/x/a.txt"
    // gives "/x/.a.txt.XXXXXX", and "a.txt" gives "./.a.txt.XXXXXX".
    temporary = (dir == "/" ? "/" : dir + "/") + "." + name + ".XXXXXX";
    int err = takeFault(Fault::Open);
    if (err == 0) {
      int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
      if (fd >= 0) return fd;
      err = errno;
    }
    if (!retryAfterDeviceError(err, true)) return -err;
  }
}

}  // namespace

int replaceFile(const std::string& path, std::string_view data) {
  mode_t mode = NEW_FILE_MODE;
  if (int err = modeFor(path, mode); err != 0) return err;
  std::string temporary;
  int fd = makeTemporary(path, temporary);
  if (fd < 0) return -fd;
  // mkostemp creates the file with mode 0600, so the wanted bits are set explicitly.
  int err = ::fchmod(fd, mode) == 0 ? 0 : errno;
  if (err == 0) err = writeAll(fd, data);
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  // Taken before the real close, which still runs, so an injected error does not leak the
  // descriptor.
  int closeFault = takeFault(Fault::Close);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0) err = closeFault;
  if (err == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temporary.c_str());
    return err;
  }
  // The rename itself reaches the disk with the directory.
  (void)flushDirectory(parentOf(path));
  return 0;
}

bool entryExists(const std::string& path) {
  struct stat st {};
  // lstat does not follow a final link, so a link to nothing counts as existing; pathError uses
  // stat and gives ENOENT for it.
  return ::lstat(path.c_str(), &st) == 0;
}

int pathError(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? 0 : errno;
}

}  // namespace tavo::storage

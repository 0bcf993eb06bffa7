// Copying the file to its backup with the fastest means the file system
// offers: a clone of its extents, an in-kernel copy, or reads and writes.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "editor/engines.h"
#include "editor/file_io.h"
#include "platform/faults.h"

namespace tavo::editor {
namespace {

thread_local CopyMeans g_lastMeans = CopyMeans::None;

// Closes a descriptor at the end of a scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Errors after which another means of copying is tried.
bool unsupported(int err) {
  return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == ENOTTY ||
         err == EBADF || err == EPERM;
}

int copyData(int in, int out, int64_t size, std::span<uint8_t> buffer, const Progress& progress) {
  const auto chunk = static_cast<int64_t>(buffer.size());
  if (int err = platform::takeFault(platform::Fault::Write); err != 0) return err;
  if (::ioctl(out, FICLONE, in) == 0) {
    g_lastMeans = CopyMeans::Clone;
    if (progress) progress(size);
    return EDIT_DONE;
  }
  int64_t done = 0;
  g_lastMeans = CopyMeans::KernelCopy;
  while (done < size && g_lastMeans == CopyMeans::KernelCopy) {
    if (done > 0) {
      if (int err = platform::takeFault(platform::Fault::Write); err != 0) return err;
    }
    loff_t inOff = done;
    loff_t outOff = done;
    ssize_t n = ::copy_file_range(in, &inOff, out, &outOff, static_cast<size_t>(chunk), 0);
    if (n < 0) {
      int err = errno;
      if (err == EINTR) continue;
      // Nothing written yet: the plain copy takes over from here.
      if (done == 0 && unsupported(err)) break;
      return err;
    }
    // The source is shorter than it was: the copy ends where it ends.
    if (n == 0) return EDIT_DONE;
    done += n;
    if (progress && !progress(done) && done < size) return EDIT_STOPPED;
  }
  if (done >= size && g_lastMeans == CopyMeans::KernelCopy) return EDIT_DONE;
  g_lastMeans = CopyMeans::ReadWrite;
  for (;;) {
    int64_t got = io::readAt(in, buffer.data(), chunk, done);
    if (got < 0) return static_cast<int>(-got);
    if (got == 0) return EDIT_DONE;
    if (int err = io::writeAt(out, buffer.data(), got, done); err != 0) return err;
    done += got;
    if (progress && !progress(done) && done < size) return EDIT_STOPPED;
  }
}

}  // namespace

CopyMeans lastCopyMeans() { return g_lastMeans; }

int copyToBackup(const std::string& from, const std::string& to, std::span<uint8_t> buffer,
                 const Progress& progress) {
  g_lastMeans = CopyMeans::None;
  if (buffer.empty()) return EDIT_NO_BUFFER;
  Fd in;
  if (int err = platform::takeFault(platform::Fault::Open); err != 0) return err;
  in.fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) return errno;
  struct stat src {};
  if (::fstat(in.fd, &src) != 0) return errno;
  if (!S_ISREG(src.st_mode)) return EINVAL;
  struct stat old {};
  if (::stat(to.c_str(), &old) == 0) {
    if (old.st_dev == src.st_dev && old.st_ino == src.st_ino) return EDIT_SAME_FILE;
    if (S_ISDIR(old.st_mode)) return EISDIR;
  }

  // The copy is made under a temporary name beside the backup and renamed
  // over it when complete, so a failed copy leaves the older backup.
  std::vector<char> temp(to.begin(), to.end());
  for (char c : std::string_view(".XXXXXX")) temp.push_back(c);
  temp.push_back('\0');
  Fd out;
  out.fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (out.fd < 0) return errno;
  int err = copyData(in.fd, out.fd, src.st_size, buffer, progress);
  if (err == EDIT_DONE && ::fchmod(out.fd, src.st_mode & 0777) != 0) err = errno;
  int closed = ::close(out.fd);
  out.fd = -1;
  if (err == EDIT_DONE && closed != 0) err = errno;
  if (err == EDIT_DONE && ::rename(temp.data(), to.c_str()) != 0) err = errno;
  if (err != EDIT_DONE) ::unlink(temp.data());
  return err;
}

}  // namespace tavo::editor

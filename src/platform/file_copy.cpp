#include "platform/file_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/faults.h"
#include "platform/fd_io.h"

namespace tavo::platform {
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

int copyData(int in, int out, int64_t size, std::span<uint8_t> buffer,
             const CopyProgress& progress) {
  const auto chunk = static_cast<int64_t>(buffer.size());
  if (int err = takeFault(Fault::Write); err != 0) return err;
  if (::ioctl(out, FICLONE, in) == 0) {
    g_lastMeans = CopyMeans::Clone;
    if (progress) progress(size);
    return 0;
  }
  int64_t done = 0;
  g_lastMeans = CopyMeans::KernelCopy;
  while (done < size && g_lastMeans == CopyMeans::KernelCopy) {
    if (done > 0) {
      if (int err = takeFault(Fault::Write); err != 0) return err;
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
    if (n == 0) return 0;
    done += n;
    if (progress && !progress(done) && done < size) return COPY_STOPPED;
  }
  if (done >= size && g_lastMeans == CopyMeans::KernelCopy) return 0;
  g_lastMeans = CopyMeans::ReadWrite;
  for (;;) {
    int64_t got = fdio::readAt(in, buffer.data(), chunk, done);
    if (got < 0) return static_cast<int>(-got);
    if (got == 0) return 0;
    if (int err = fdio::writeAt(out, buffer.data(), got, done); err != 0) return err;
    done += got;
    if (progress && !progress(done) && done < size) return COPY_STOPPED;
  }
}

}  // namespace

CopyMeans lastCopyMeans() { return g_lastMeans; }

int copyFileReplacing(const std::string& from, const std::string& to, std::span<uint8_t> buffer,
                      const CopyProgress& progress) {
  g_lastMeans = CopyMeans::None;
  if (buffer.empty()) return COPY_NO_BUFFER;
  Fd in;
  if (int err = takeFault(Fault::Open); err != 0) return err;
  in.fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) return errno;
  struct stat src {};
  if (::fstat(in.fd, &src) != 0) return errno;
  if (!S_ISREG(src.st_mode)) return EINVAL;
  struct stat old {};
  if (::stat(to.c_str(), &old) == 0) {
    if (old.st_dev == src.st_dev && old.st_ino == src.st_ino) return COPY_SAME_FILE;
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
  if (err == 0 && ::fchmod(out.fd, src.st_mode & 0777) != 0) err = errno;
  int closed = ::close(out.fd);
  out.fd = -1;
  if (err == 0 && closed != 0) err = errno;
  if (err == 0 && ::rename(temp.data(), to.c_str()) != 0) err = errno;
  if (err != 0) ::unlink(temp.data());
  return err;
}

}  // namespace tavo::platform

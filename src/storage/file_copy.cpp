#include "storage/file_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "storage/faults.h"
#include "storage/files.h"
#include "storage/unique_fd.h"

namespace tavo::storage {
namespace {

thread_local CopyMeans g_lastMeans = CopyMeans::None;

// Errors after which another means of copying is tried.
bool unsupported(int err) {
  return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == ENOTTY ||
         err == EBADF || err == EPERM;
}

// Copies the bytes [from, end) at the same offsets: in the kernel while it
// can, else by reads and writes. `done` counts the bytes copied so far, for
// the progress; a source that ends early ends the copy.
int copyRange(const File& in, File& out, int64_t from, int64_t end, std::span<uint8_t> buffer,
              int64_t size, int64_t& done, bool& ended, const CopyProgress& progress) {
  const auto chunk = static_cast<int64_t>(buffer.size());
  int64_t at = from;
  while (at < end && g_lastMeans == CopyMeans::KernelCopy) {
    if (done > 0) {
      if (int err = takeFault(Fault::Write); err != 0) return err;
    }
    loff_t inOff = at;
    loff_t outOff = at;
    ssize_t n = ::copy_file_range(in.fd(), &inOff, out.fd(), &outOff,
                                  static_cast<size_t>(std::min(chunk, end - at)), 0);
    if (n < 0) {
      int err = errno;
      if (err == EINTR) continue;
      // Nothing written yet: the plain copy takes over from here.
      if (done == 0 && unsupported(err)) {
        g_lastMeans = CopyMeans::ReadWrite;
        break;
      }
      return err;
    }
    if (n == 0) {
      ended = true;
      return 0;
    }
    at += n;
    done += n;
    if (progress && !progress(done) && done < size) return COPY_STOPPED;
  }
  while (at < end) {
    if (done > 0) {
      if (int err = takeFault(Fault::Write); err != 0) return err;
    }
    int64_t got = in.readAt(buffer.data(), std::min(chunk, end - at), at);
    if (got < 0) return static_cast<int>(-got);
    if (got == 0) {
      ended = true;
      return 0;
    }
    if (int err = out.writeAt(buffer.data(), got, at); err != 0) return err;
    at += got;
    done += got;
    if (progress && !progress(done) && done < size) return COPY_STOPPED;
  }
  return 0;
}

// Copies the file's data: a clone of its extents where the file system can,
// else its data ranges only (a sparse file's holes stay holes in the copy,
// which then takes its size), each in the kernel or by reads and writes.
int copyData(const File& in, File& out, int64_t size, std::span<uint8_t> buffer,
             const CopyProgress& progress) {
  if (int err = takeFault(Fault::Write); err != 0) return err;
  if (::ioctl(out.fd(), FICLONE, in.fd()) == 0) {
    g_lastMeans = CopyMeans::Clone;
    if (progress) progress(size);
    return 0;
  }
  g_lastMeans = CopyMeans::KernelCopy;
  int64_t done = 0;
  bool ended = false;
  for (int64_t pos = 0; pos < size && !ended;) {
    off_t data = ::lseek(in.fd(), pos, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;  // only a hole is left
      data = pos;                 // no extent map: everything is data
    }
    if (data >= size) break;
    off_t hole = ::lseek(in.fd(), data, SEEK_HOLE);
    if (hole < 0 || hole > size) hole = size;
    if (int err = copyRange(in, out, data, hole, buffer, size, done, ended, progress); err != 0)
      return err;
    pos = hole;
  }
  // The holes at the end, and the size, as the source's.
  if (!ended && ::ftruncate(out.fd(), size) != 0) return errno;
  if (progress) progress(size);
  return 0;
}

}  // namespace

CopyMeans lastCopyMeans() { return g_lastMeans; }

std::string copyResultText(int code) {
  switch (code) {
    case COPY_STOPPED: return "the copy was stopped";
    case COPY_SAME_FILE: return "the copy would be the file itself";
    case COPY_NO_BUFFER: return "there is no memory to copy through";
    default: return "unknown copy result " + std::to_string(code);
  }
}

int copyFileReplacing(const std::string& from, const std::string& to, std::span<uint8_t> buffer,
                      const CopyProgress& progress) {
  g_lastMeans = CopyMeans::None;
  if (buffer.empty()) return COPY_NO_BUFFER;
  if (int err = takeFault(Fault::Open); err != 0) return err;
  UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!source.valid()) return errno;
  struct stat src {};
  if (::fstat(source.get(), &src) != 0) return errno;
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
  UniqueFd made(::mkostemp(temp.data(), O_CLOEXEC));
  if (!made.valid()) return errno;
  File in;
  in.adopt(std::move(source));
  File out;
  out.adopt(std::move(made));
  int err = copyData(in, out, src.st_size, buffer, progress);
  if (err == 0 && ::fchmod(out.fd(), src.st_mode & 0777) != 0) err = errno;
  // The copy's close can report a write the disk refused late.
  const int closed = out.release().close();
  if (err == 0) err = closed;
  if (err == 0 && ::rename(temp.data(), to.c_str()) != 0) err = errno;
  if (err != 0) ::unlink(temp.data());
  return err;
}

}  // namespace tavo::storage

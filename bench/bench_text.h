// The benchmark text the editor's drivers share: words of mixed case,
// blanks and line breaks, so that every chunk has letters of both cases and
// proper case has words to start.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace tavo::bench {

// Writes `bytes` of the text to `path`; returns 0 or the error number.
inline int makeText(const char* path, int64_t bytes) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  std::vector<uint8_t> b(size_t{1} << 20);
  unsigned state = 12345;
  for (uint8_t& c : b) {
    state = state * 1103515245 + 12345;
    unsigned r = (state >> 16) % 64;
    c = static_cast<uint8_t>(r < 26   ? 'a' + r
                             : r < 52 ? 'A' + (r - 26)
                             : r < 60 ? ' '
                             : r < 62 ? '-'
                                      : '\n');
  }
  for (int64_t done = 0; done < bytes;) {
    int64_t n = std::min<int64_t>(static_cast<int64_t>(b.size()), bytes - done);
    if (::write(fd, b.data(), static_cast<size_t>(n)) != n) {
      int err = errno;
      ::close(fd);
      return err;
    }
    done += n;
  }
  return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace tavo::bench

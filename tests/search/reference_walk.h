// A plain reference of the search walk, written as directly as it can be:
// 320-byte blocks read one at a time into a block buffer, each copied into
// a zero-terminated search copy (00h bytes given a substitute that is in
// neither the block, the key nor the replacement), searched from the start
// of the copy, the next block starting 321 - K bytes on, and in replace
// mode each changed block written back before the next one is read.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace tavo::search::reference {

constexpr int BLOCK = 320;

inline uint8_t raise(uint8_t b) { return b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 32) : b; }

inline std::string prepareKey(const std::string& text, bool caseSensitive) {
  std::string key = text.substr(0, 20);
  if (!caseSensitive) {
    for (char& c : key) c = static_cast<char>(raise(static_cast<uint8_t>(c)));
  }
  return key;
}

struct Walk {
  std::string path;
  std::string key;
  bool caseSensitive = true;
  std::string replacement;
  bool replaceMode = false;

  uint8_t block[BLOCK] = {};
  char copy[BLOCK + 1] = {};

  int read(int fd, int64_t at) {
    ssize_t n = ::pread(fd, block, BLOCK, at);
    return n < 0 ? 0 : static_cast<int>(n);
  }

  void prepareBlock(int n) {
    std::memcpy(copy, block, n);
    int sub = 1;
    for (; sub < 254; ++sub) {
      bool used = std::memchr(copy, sub, n) != nullptr ||
                  key.find(static_cast<char>(sub)) != std::string::npos ||
                  (replaceMode && replacement.find(static_cast<char>(sub)) != std::string::npos);
      if (!used) break;
    }
    if (sub == 254) sub = 0;
    for (int i = 0; i < n; ++i) {
      if (copy[i] == 0) copy[i] = static_cast<char>(sub);
    }
    copy[n] = 0;
    if (!caseSensitive) {
      for (int i = 0; i < n; ++i) copy[i] = static_cast<char>(raise(static_cast<uint8_t>(copy[i])));
    }
  }

  // The first occurrence at or after index i of the copy, or -1.
  int findIn(int i) const {
    const char* hit = std::strstr(copy + i, key.c_str());
    return hit == nullptr ? -1 : static_cast<int>(hit - copy);
  }

  int64_t find(int64_t size, int64_t start) {
    int k = static_cast<int>(key.size());
    int fd = ::open(path.c_str(), O_RDONLY);
    int64_t result = -1;
    for (int64_t s = start;;) {
      int n = read(fd, s);
      prepareBlock(n);
      int j = findIn(0);
      if (j >= 0) {
        result = s + j;
        break;
      }
      s += BLOCK + 1 - k;
      if (s >= size) break;
    }
    ::close(fd);
    return result;
  }

  int64_t count(int64_t size) {
    int k = static_cast<int>(key.size());
    int fd = ::open(path.c_str(), O_RDONLY);
    int64_t total = 0;
    for (int64_t s = 0;;) {
      int n = read(fd, s);
      prepareBlock(n);
      for (int j = findIn(0); j >= 0; j = findIn(j + 1)) ++total;
      s += BLOCK + 1 - k;
      if (s >= size) break;
    }
    ::close(fd);
    return total;
  }

  int64_t replace(int64_t size) {
    replaceMode = true;
    int k = static_cast<int>(key.size());
    int fd = ::open(path.c_str(), O_RDWR);
    int64_t changes = 0;
    for (int64_t s = 0;;) {
      int n = read(fd, s);
      prepareBlock(n);
      bool changed = false;
      for (int j = findIn(0); j >= 0; j = findIn(j + 1)) {
        ++changes;
        changed = true;
        for (size_t i = 0; i < replacement.size() && j + static_cast<int>(i) < n; ++i) {
          if (block[j + i] == 0) break;
          block[j + i] = static_cast<uint8_t>(replacement[i]);
        }
      }
      if (changed && ::pwrite(fd, block, n, s) != n) break;
      s += BLOCK + 1 - k;
      if (s >= size) break;
    }
    ::close(fd);
    return changes;
  }
};

}  // namespace tavo::search::reference

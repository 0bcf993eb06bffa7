// A real file in a fresh temporary directory, open as a File, for the
// engine tests; its bytes are read back through the file system.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "storage/files.h"
#include "support/temp_dir.h"

namespace tavo::editor::test {

struct EngineFile {
  tavo::test::TempDir dir;
  std::string path;
  storage::File file;

  explicit EngineFile(const std::string& content, const std::string& name = "data.bin",
                      int flags = O_RDWR)
      : path(dir.write(name, content)) {
    file.adopt(storage::UniqueFd(::open(path.c_str(), flags | O_CLOEXEC)));
  }
  EngineFile(const EngineFile&) = delete;
  EngineFile& operator=(const EngineFile&) = delete;

  std::string bytes() const { return dir.read(path.substr(dir.str().size() + 1)); }
};

// Bytes 0-255 repeated, shifted by the seed, so that a byte moved to a
// wrong place shows.
inline std::string patterned(size_t n, unsigned seed = 0) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251 + seed) & 0xFF);
  return s;
}

}  // namespace tavo::editor::test

// The backup copy: the platform's fastest copy of the file, made beside the
// backup and renamed over it when complete.
#include "editor/engines.h"

namespace tavo::editor {

int copyToBackup(const std::string& from, const std::string& to, std::span<uint8_t> buffer,
                 const Progress& progress) {
  return platform::copyFileReplacing(from, to, buffer, progress);
}

}  // namespace tavo::editor

// The backup copy: the fastest copy the file system offers of the file, made beside the
// backup and renamed over it when complete.
#include "editor/engines.h"
#include "storage/file_copy.h"

namespace tavo::editor {

int copyToBackup(const std::string& from, const std::string& to, std::span<uint8_t> buffer,
                 const Progress& progress) {
  switch (int err = storage::copyFileReplacing(from, to, buffer, progress)) {
    case storage::COPY_STOPPED: return EDIT_STOPPED;
    case storage::COPY_SAME_FILE: return EDIT_SAME_FILE;
    case storage::COPY_NO_BUFFER: return EDIT_NO_BUFFER;
    default: return err;
  }
}

std::string engineResultText(int code) {
  switch (code) {
    case EDIT_BAD_LENGTH: return "The position or the length lies outside the file as it is now";
    case EDIT_READ_ONLY: return "The file is open for reading only";
    case EDIT_SAME_FILE: return "The backup would be the file itself";
    case EDIT_NO_BUFFER: return "There is not enough memory";
    case EDIT_STOPPED: return "Stopped";
    default: return "unknown engine result " + std::to_string(code);
  }
}

}  // namespace tavo::editor

// The file state's operations: the data path, opening the chosen file, the
// names derived from it, and the file information box on the main screen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/bound.h"
#include "storage/files.h"

namespace tavo::setup {

// The file being worked on: the one open file, its names, size and the
// current position. Viewer, editor, search and print read and move it; it
// is opened only through openSelectedFile.
struct FileState : base::Bound<FileState> {
  std::string dataPath;
  std::string fileName;
  storage::File file;
  bool readOnly = false;
  std::string fullPath;
  int64_t fileSize = 0;
  int64_t position = 0;
  std::string backupName;
  bool backupMade = false;
  std::string viewTitle;
  // Called with the full path before a file is opened (the editor's
  // recovery of an unfinished operation on it); may be empty.
  std::function<void(const std::string&)> beforeOpen;

  FileState();
};

inline FileState& fileState() { return FileState::instance(); }

// Makes the path the data path and the current directory; a path that
// cannot be made current is reported and the data path stays as it was.
void setDataPath(const std::string& path);
// Opens the file named by the file name in the data path (read-write, or
// read-only when writing is not allowed) and sets the file state.
void openSelectedFile();
// Writes the data path and, while a file is open, its name, size, date and
// time onto the main screen (characters only).
void showFileInfo();

// True while a file name is chosen, so that View, Edit and Print are
// offered.
bool fileSelected();

// The backup beside a file: the extension of the file's own name replaced
// by "BK!", or ".BK!" added when the name has none.
std::string backupNameFor(const std::string& fullPath);
// The view window's title for a full path, 73 characters.
std::string viewTitleFor(const std::string& fullPath);

}  // namespace tavo::setup

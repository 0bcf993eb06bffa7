#include "setup/file_state.h"

#include <cstdio>
#include <ctime>

#include "platform/files.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "screen/text.h"
#include "setup/companion.h"
#include "setup/state.h"

namespace tavo::setup {

using screen::fitEnd;

namespace {

constexpr int INFO_ROW = 4;
constexpr int VALUE_COLUMN = 20;
constexpr int LAST_COLUMN = 78;
constexpr size_t VIEW_TITLE_LENGTH = 73;
constexpr std::string_view VIEW_TITLE_START = "\xB4 FILE\xCD\x10";  // ┤ FILE═►
constexpr std::string_view MSG_NO_DIRECTORY = " Unable to find the requested drive-directory. ~";
constexpr std::string_view MSG_INVALID_NAME = " Invalid File Name! - ";

}  // namespace

bool fileSelected() { return !fileState().fileName.empty(); }

void setDataPath(const std::string& path) {
  FileState& f = fileState();
  f.dataPath = path;
  if (path.empty() || platform::changeDirectory(path) != 0) {
    showFileInfo();
    screen::messageBox(MSG_NO_DIRECTORY);
  }
  f.dataPath = platform::currentDirectory();
}

std::string backupNameFor(const std::string& fullPath) {
  size_t slash = fullPath.find_last_of('/');
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = fullPath.find_last_of('.');
  // A dot that begins the name (a hidden file) is no extension.
  if (dot == std::string::npos || dot <= nameStart) return fullPath + ".BK!";
  return fullPath.substr(0, dot + 1) + "BK!";
}

std::string viewTitleFor(const std::string& fullPath) {
  std::string title(VIEW_TITLE_START);
  title += fitEnd(screen::displayName(fullPath), VIEW_TITLE_LENGTH - VIEW_TITLE_START.size() - 2);
  title += " \xC3";
  title.resize(VIEW_TITLE_LENGTH, '\xC4');
  return title;
}

void openSelectedFile() {
  FileState& f = fileState();
  f.file.close();
  f.readOnly = false;
  f.fullPath = platform::joinPath(f.dataPath, f.fileName);
  bool readOnly = false;
  int err = f.fileName.empty() ? ENOENT : f.file.openRegular(f.fullPath, readOnly);
  if (err != 0) {
    f.fileSize = 0;
    screen::messageBox(std::string(MSG_INVALID_NAME) + f.fullPath + " ~");
    return;
  }
  f.readOnly = readOnly;
  f.position = 0;
  f.fileSize = f.file.size();
  f.viewTitle = viewTitleFor(f.fullPath);
  f.backupName = backupNameFor(f.fullPath);
  f.backupMade = false;
}

void showFileInfo() {
  const FileState& f = fileState();
  screen::putText(9, INFO_ROW, "Data Path\xCD\x10");
  screen::putText(VALUE_COLUMN, INFO_ROW, fitEnd(f.dataPath, LAST_COLUMN - VALUE_COLUMN + 1));
  if (!f.file.isOpen()) return;
  screen::putText(14, INFO_ROW + 1, "File Name\xCD\x10");
  screen::putText(25, INFO_ROW + 1, fitEnd(f.fileName, LAST_COLUMN - 25 + 1));
  char text[64];
  std::snprintf(text, sizeof text, "Size\xCD\x10%lld", static_cast<long long>(f.fileSize));
  screen::putText(19, INFO_ROW + 2, text);
  std::tm t{};
  f.file.modifiedTime(t);
  std::snprintf(text, sizeof text, "Date\xCD\x10%02u-%02u-%02u",
                static_cast<unsigned>(t.tm_mon + 1), static_cast<unsigned>(t.tm_mday),
                static_cast<unsigned>(t.tm_year % 100));
  screen::putText(19, INFO_ROW + 3, text);
  std::snprintf(text, sizeof text, "Time\xCD\x10%02u:%02u", static_cast<unsigned>(t.tm_hour),
                static_cast<unsigned>(t.tm_min));
  screen::putText(19, INFO_ROW + 4, text);
}

}  // namespace tavo::setup

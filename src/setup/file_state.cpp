#include "setup/file_state.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "screen/messages.h"
#include "screen/screen.h"
#include "screen/text.h"
#include "setup/companion.h"
#include "setup/state.h"
#include "storage/files.h"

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
constexpr std::string_view REASON_NO_NAME = "no file name given";
// The widest path after MSG_INVALID_NAME, so the line fits a message box.
constexpr size_t MESSAGE_PATH_WIDTH = 50;

// True for a cell under the open Setup menu, its frame or its shadow.
bool underSetupMenu(int column, int row) {
  const screen::MenuWindow& m = state().setupMenu;
  if (!m.isOpen) return false;
  return column >= m.left && column <= m.left + m.width + 2 * m.frame && row >= m.top &&
         row <= m.top + m.rows + 2 * m.frame;
}

// Writes the characters of a text that are not under the Setup menu, so
// that the box shows only what lies beside the menu while it is open.
void putBesideMenu(int column, int row, std::string_view text) {
  for (char ch : text) {
    if (!underSetupMenu(column, row)) screen::putChar(column, row, static_cast<uint8_t>(ch));
    ++column;
  }
}

// A value, and the desktop's own character after it up to the box's last
// column, so that nothing of a longer value written before (a rejected
// data path, the path shown while browsing) stays beside it.
void putValue(int column, int row, std::string_view text) {
  std::string padded(text);
  padded.resize(static_cast<size_t>(std::max(LAST_COLUMN - column + 1, 0)),
                static_cast<char>(screen::backgroundChar()));
  putBesideMenu(column, row, padded);
}

// After a failed open: no file, and nothing derived from one, so that the
// bar, the information box and the eXit menu agree that none is selected.
void forgetFile(FileState& f) {
  f.fileName.clear();
  f.fullPath.clear();
  f.readOnly = false;
  f.fileSize = 0;
  f.position = 0;
  f.backupName.clear();
  f.backupMade = false;
  f.viewTitle = std::string(VIEW_TITLE_START);
  f.viewTitle.resize(VIEW_TITLE_LENGTH, '\xC4');
}

}  // namespace

bool fileSelected() { return fileState().file.isOpen(); }

void setDataPath(const std::string& path) {
  FileState& f = fileState();
  const std::string previous = f.dataPath;
  f.dataPath = path;
  if (path.empty() || storage::changeDirectory(path) != 0) {
    showFileInfo();
    screen::messageBox(MSG_NO_DIRECTORY);
    // The previous data path stays, and is current again; when it cannot
    // be entered either (or the system cannot name the current
    // directory), its text is kept as it was.
    f.dataPath = previous;
    if (previous.empty() || storage::changeDirectory(previous) != 0) return;
  }
  std::string current;
  if (storage::currentDirectory(current) == 0) f.dataPath = current;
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
  f.fullPath = storage::joinPath(f.dataPath, f.fileName);
  bool readOnly = false;
  if (f.beforeOpen && !f.fileName.empty()) f.beforeOpen(f.fullPath);
  int err = f.fileName.empty() ? ENOENT : f.file.openRegular(f.fullPath, readOnly);
  if (err != 0) {
    std::string reason = f.fileName.empty() ? std::string(REASON_NO_NAME) : storage::errorText(err);
    std::string shown = fitEnd(screen::displayName(f.fullPath), MESSAGE_PATH_WIDTH);
    forgetFile(f);
    screen::messageBox(std::string(MSG_INVALID_NAME) + shown + " ~ " + screen::displayName(reason) +
                       " ~");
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
  putBesideMenu(9, INFO_ROW, "Data Path\xCD\x10");
  putValue(VALUE_COLUMN, INFO_ROW,
           fitEnd(screen::displayName(f.dataPath), LAST_COLUMN - VALUE_COLUMN + 1));
  if (!f.file.isOpen()) return;
  putBesideMenu(14, INFO_ROW + 1, "File Name\xCD\x10");
  putValue(25, INFO_ROW + 1, fitEnd(screen::displayName(f.fileName), LAST_COLUMN - 25 + 1));
  char text[64];
  std::snprintf(text, sizeof text, "Size\xCD\x10%lld", static_cast<long long>(f.fileSize));
  putValue(19, INFO_ROW + 2, text);
  std::tm t{};
  f.file.modifiedTime(t);
  std::snprintf(text, sizeof text, "Date\xCD\x10%02u-%02u-%02u",
                static_cast<unsigned>(t.tm_mon + 1), static_cast<unsigned>(t.tm_mday),
                static_cast<unsigned>(t.tm_year % 100));
  putValue(19, INFO_ROW + 3, text);
  std::snprintf(text, sizeof text, "Time\xCD\x10%02u:%02u", static_cast<unsigned>(t.tm_hour),
                static_cast<unsigned>(t.tm_min));
  putValue(19, INFO_ROW + 4, text);
}

}  // namespace tavo::setup

#include "setup/file_state.h"

#include <cstdio>
#include <ctime>

#include "screen/screen.h"
#include "setup/state.h"

namespace tavo::setup {

namespace {

constexpr int INFO_ROW = 4;
constexpr int VALUE_COLUMN = 20;
constexpr int LAST_COLUMN = 78;

}  // namespace

std::string fitEnd(const std::string& text, size_t width) {
  if (text.size() <= width) return text;
  if (width <= 3) return text.substr(text.size() - width);
  return "..." + text.substr(text.size() - (width - 3));
}

bool fileSelected() { return !state().file.fileName.empty(); }

void showFileInfo() {
  const FileState& f = state().file;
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
  std::snprintf(text, sizeof text, "Date\xCD\x10%02u-%02u-%02u", static_cast<unsigned>(t.tm_mon + 1),
                static_cast<unsigned>(t.tm_mday), static_cast<unsigned>(t.tm_year % 100));
  screen::putText(19, INFO_ROW + 3, text);
  std::snprintf(text, sizeof text, "Time\xCD\x10%02u:%02u", static_cast<unsigned>(t.tm_hour),
                static_cast<unsigned>(t.tm_min));
  screen::putText(19, INFO_ROW + 4, text);
}

}  // namespace tavo::setup

// Reading a directory into the name list, and the texts that show names.
#include <algorithm>
#include <optional>
#include <queue>

#include "picker/pick_list.h"
#include "picker/picker.h"
#include "picker/state.h"
#include "screen/activity.h"
#include "screen/messages.h"
#include "screen/text.h"
#include "storage/directories.h"
#include "storage/files.h"

namespace tavo::picker {

namespace {

constexpr std::string_view TITLE_START = "\xB5 PICK LIST - ";  // ╡
constexpr std::string_view TITLE_END = " \xC6";                // ╞
constexpr char TITLE_FILL = '\xCD';                            // ═
constexpr size_t TITLE_MIN = 73;
constexpr size_t TITLE_MAX = 74;
constexpr std::string_view LABEL_ROOT = ". <root dir>";
constexpr std::string_view LABEL_PARENT = ".. <parent>";
// Room for a path on a message line: the box is at most 77 columns wide.
constexpr size_t MESSAGE_PATH_WIDTH = 72;

// True when an entry of this kind belongs in the list.
bool belongs(const storage::DirEntry& e, ListKind kind) {
  switch (kind) {
    case ListKind::Files: return e.kind == storage::EntryKind::Regular && !e.hidden;
    case ListKind::Subdirectories:
      if (e.name == "." || e.name == "..") return true;
      return e.kind == storage::EntryKind::Directory && !e.hidden;
    case ListKind::RootSubdirectories: return e.kind == storage::EntryKind::Directory && !e.hidden;
  }
  return false;
}

}  // namespace

std::string itemText(const std::string& name, bool directoryList) {
  std::string shown;
  if (directoryList && name == ".") {
    shown = LABEL_ROOT;
  } else if (directoryList && name == "..") {
    shown = LABEL_PARENT;
  } else {
    shown = screen::displayName(name);
    if (shown.size() > PICK_NAME_WIDTH)
      shown = shown.substr(0, PICK_NAME_WIDTH - 1) + PICK_NAME_CUT;
  }
  shown.resize(PICK_NAME_WIDTH, ' ');
  return " " + shown + " ~";
}

std::string pickTitle(const std::string& directory) {
  std::string title(TITLE_START);
  title +=
      fitEnd(screen::displayName(directory), TITLE_MAX - TITLE_START.size() - TITLE_END.size());
  title += TITLE_END;
  if (title.size() < TITLE_MIN) title.resize(TITLE_MIN, TITLE_FILL);
  if (title.size() > TITLE_MAX) title.resize(TITLE_MAX);
  return title;
}

int pickRows(int entries) { return (entries - 1) / PICK_PER_ROW + 1; }

std::string unreadableMessage(const std::string& directory, int err) {
  return " Unable to read the directory ~ " +
         fitEnd(screen::displayName(directory), MESSAGE_PATH_WIDTH) + " ~ " +
         screen::displayName(storage::errorText(err)) + " ~";
}

DirectoryRead readDirectoryList(const std::string& directory, ListKind kind, int start) {
  std::vector<std::string>& names = state().names;
  const size_t keep = static_cast<size_t>(std::max(start, 0));
  names.resize(keep);
  DirectoryRead result;
  screen::activity(screen::ACTIVITY_READ_DIRECTORY);
  // The list keeps the first names in byte order, whatever order the system
  // gives them in: a max-heap of the smallest names seen so far, so that the
  // memory stays bounded however large the directory is. One more name that
  // belongs marks the list as cut.
  const size_t room = static_cast<size_t>(PICK_MAX_NAMES) - std::min(keep, size_t{PICK_MAX_NAMES});
  std::priority_queue<std::string> smallest;
  result.error = storage::listDirectory(directory, [&](const storage::DirEntry& e) {
    if (!belongs(e, kind)) return true;
    if (smallest.size() < room) {
      smallest.push(e.name);
    } else {
      result.cut = true;
      if (room > 0 && e.name < smallest.top()) {
        smallest.pop();
        smallest.push(e.name);
      }
    }
    return true;
  });
  names.resize(keep + smallest.size());
  for (size_t i = names.size(); i > keep; --i) {
    names[i - 1] = smallest.top();
    smallest.pop();
  }
  screen::activity(screen::ACTIVITY_DONE);
  if (result.error != 0) {
    names.resize(keep);
    result.cut = false;
    screen::messageBox(unreadableMessage(directory, result.error));
  } else if (result.cut) {
    screen::messageBox(MSG_TOO_MANY);
  }
  result.count = static_cast<int>(names.size());
  return result;
}

}  // namespace tavo::picker

// The file picker: the drive list, the directory list that walks the tree
// one level at a time, and the file list, all shown as one pick list of up
// to 75 names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/module.h"
#include "screen/window.h"

namespace tavo::picker {

// The longest name list, "accept path" included.
inline constexpr int PICK_MAX_NAMES = 512;
// Entries shown at a time, five to a row.
inline constexpr int PICK_PAGE = 75;
inline constexpr int PICK_PER_ROW = 5;

inline constexpr std::string_view ACCEPT_PATH = "accept path";
inline constexpr std::string_view MSG_TOO_MANY =
    " There are more that 512 files in this directory - excess bypassed. ~";
// "F1-Help F2-File View ESC-Cancel DEL-Clear ◄┘-Select [char]←↑↓→ Home End",
// a hard space inside "File View".
inline constexpr std::string_view HINT_FILE_LIST =
    "F1-Help F2-File\xFF"
    "View ESC-Cancel DEL-Clear \x11\xD9-Select [char]\x1B\x18\x19\x1A Home End";

// Where the Setup menu stands, which the drive window and the path shown
// while browsing are placed beside; pathColour is the background window's
// bar colour.
struct PickAnchor {
  int left;
  int width;
  int top;
  int current;
  uint8_t pathColour;
};

// Runs the drive list and then the directory list; returns the accepted
// path, or nothing when the user escaped.
std::optional<std::string> pickDataPath(const PickAnchor& anchor);

// Runs the file list of the data path. Returns 1 when the caller is to open
// the file named by fileName (Enter, Del or an empty list), 0 when the user
// escaped or the directory could not be read. Enter and F2 set fileName.
int pickFile(const std::string& dataPath, std::string& fileName);

// The pick-list window, whose colours the display settings put back.
screen::MenuWindow& pickListWindow();

enum class ListKind {
  Files,               // regular files that are not hidden
  Subdirectories,      // directories that are not hidden, with "." and ".."
  RootSubdirectories,  // the same at a drive's root, without "." and ".."
};

struct DirectoryRead {
  int count = 0;     // entries in the name list, the start index included
  bool cut = false;  // more names matched than the list holds
  int error = 0;     // the system's error number when reading failed
};

// Reads the names of `directory` that belong in a list of `kind` into the
// name list from index `start` on, keeping the entries before it, and sorts
// them in byte order. Shows the activity indicator while reading, then the
// message when the list was cut, or the reason when the directory cannot be
// read (the list then ends at `start`).
DirectoryRead readDirectoryList(const std::string& directory, ListKind kind, int start);

// The picker's state as the program object holds it.
struct PickerState;
using PickerModule = base::ModuleState<PickerState>;

}  // namespace tavo::picker

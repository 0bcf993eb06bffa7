// Internal to the picker: its own helpers, the texts of names and paths as the screen
// shows them, and one page of the pick list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "screen/text.h"
#include "storage/files.h"

namespace tavo::picker {

// Width of a name in an item, and the glyph that ends a longer one (»).
inline constexpr size_t PICK_NAME_WIDTH = 12;
inline constexpr char PICK_NAME_CUT = '\xAF';
using screen::fitEnd;
// One item: a blank, the name shown in 12 columns, a blank and "~". "." and
// ".." of a directory list show as ". <root dir>" and ".. <parent>".
std::string itemText(const std::string& name, bool directoryList);
// "╡ PICK LIST - " with the directory, " ╞" and "═" to 73 characters, at
// most 74.
std::string pickTitle(const std::string& directory);
// The number of item rows for n entries, five to a row.
int pickRows(int entries);
using storage::joinPath;
// The path cut at its last "/", never above the drive's root.
std::string parentPath(const std::string& path, const std::string& root);
// The message naming a directory that cannot be read and the reason.
std::string unreadableMessage(const std::string& directory, int err);

enum class PageKind { Directories, Files };

// Shows the page of the name list that starts at the state's page start,
// titled with `directory`, with `remembered` highlighted, and runs it with
// MW_RUN_PICK; the window is closed again whatever the key. Returns the
// run's result with the pick list's current and lastCurrent set; a window
// that cannot be opened counts as ESC.
int16_t showPage(PageKind kind, const std::string& directory, int16_t remembered);
// The number of entries on the page that starts at the state's page start.
int pageEntries();

}  // namespace tavo::picker

// Internal to the picker: its own helpers, the texts of names and paths as the screen
// shows them, and one page of the pick list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "screen/text.h"
#include "screen/window.h"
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

// The frame of a long name shown on the bottom border: "╡ " and " ╞".
inline constexpr std::string_view NAME_OPEN = "\xB5 ";
inline constexpr std::string_view NAME_CLOSE = " \xC6";
// A long name framed for the bottom border in at most `room` columns: a
// name too long even for that is cut in its middle, with "...".
std::string longNameText(const std::string& name, size_t room);

// The pick list's bottom border as it was drawn, and a long name shown on
// it: beside the border's own text (`bottomText` columns at its right) when
// it fits there, else over it.
class LongNameBorder {
 public:
  LongNameBorder(const screen::MenuWindow& w, size_t bottomText);
  // Puts the border back, then shows the name (as code-page-437 text) when
  // it is longer than an item shows.
  void show(const std::string& name);

 private:
  int row_;
  int left_;
  size_t bottomText_;
  std::vector<terminal::Cell> saved_;
};

// Shows the page of the name list that starts at the state's page start,
// titled with `directory`, with `remembered` highlighted, and runs it with
// MW_RUN_PICK; the window is closed again whatever the key. Returns the
// run's result with the pick list's current and lastCurrent set; a window
// that cannot be opened counts as ESC.
int16_t showPage(PageKind kind, const std::string& directory, int16_t remembered);
// The number of entries on the page that starts at the state's page start.
int pageEntries();

}  // namespace tavo::picker

// The pick list's pages and the three dialogs: drive list, directory list
// and file list.
#include "picker/picker.h"

#include <algorithm>

#include "picker/pick_list.h"
#include "picker/state.h"
#include "screen/help_pages.h"
#include "screen/hints.h"
#include "screen/messages.h"
#include "screen/scopes.h"
#include "screen/screen.h"
#include "screen/text.h"
#include "screen/window.h"
#include "storage/directories.h"
#include "storage/files.h"
#include "terminal/host.h"

namespace tavo::picker {

namespace {

using screen::MenuWindow;
using screen::windowOp;

constexpr std::string_view DRIVE_TITLE = "DRIVE";
constexpr std::string_view BOTTOM_DIRECTORIES =
    "\xB5 Select the NEXT SUBDIRECTORY IN THE PATH \xC6";  // ╡ ... ╞
constexpr std::string_view BOTTOM_FILES = "\xB5 Select the desired FILE to View \xC6";

constexpr int16_t PICK_LEFT = 2;
constexpr int16_t TOP_DIRECTORIES = 5;
constexpr int16_t TOP_FILES = 7;
constexpr int SCHEME_FILE_SELECT = 7;

constexpr int PATH_LAST_COLUMN = 78;
constexpr uint8_t PATH_FILL = 0xFA;  // ·

// The item of a drive letter within the drive window's items.
size_t driveItemIndex(char letter) { return static_cast<size_t>(letter - 'A') * 3 + 1; }

// Moves the page start by one page back or forward when there is one.
void turnPage(int16_t result) {
  PickerState& s = state();
  if (result == screen::MW_KEY_PGUP && s.pageStart >= static_cast<size_t>(PICK_PAGE)) {
    s.pageStart -= PICK_PAGE;
  } else if (result == screen::MW_KEY_PGDN && s.pageStart + PICK_PAGE < s.names.size()) {
    s.pageStart += PICK_PAGE;
  }
}

// A character in one case, for the letter jump: ASCII letters only, as
// the window engine folds them.
uint16_t foldedLetter(uint16_t ch) { return ch >= 'a' && ch <= 'z' ? ch - 32 : ch; }

// The first character a name shows in the list (its label for the
// directory list's own entries), folded.
uint16_t shownFirst(const std::string& name, bool directories) {
  const std::string item = itemText(name, directories);
  size_t at = item.find_first_not_of(' ');
  return at == std::string::npos ? 0 : foldedLetter(static_cast<uint8_t>(item[at]));
}

// Whether a name outside the page shown starts with the character.
bool startsOnOtherPage(uint16_t ch, bool directories) {
  const PickerState& s = state();
  const size_t end = std::min(s.names.size(), s.pageStart + PICK_PAGE);
  for (size_t i = 0; i < s.names.size(); ++i) {
    if (i == s.pageStart) i = end;
    if (i >= s.names.size()) break;
    if (shownFirst(s.names[i], directories) == foldedLetter(ch)) return true;
  }
  return false;
}

// After a letter handed back from a page (MW_KEY_OTHER_PAGE): turns to the
// page of the next name after item `current` that starts with it (round
// from the end) and gives its item there.
void turnToLetter(int current, bool directories, int16_t& remembered) {
  PickerState& s = state();
  const uint16_t ch = foldedLetter(screen::keyRecord().ch);
  const size_t count = s.names.size();
  const size_t from = s.pageStart + static_cast<size_t>(std::max(current, 1)) - 1;
  for (size_t step = 1; step <= count; ++step) {
    const size_t i = (from + step) % count;
    if (shownFirst(s.names[i], directories) == ch) {
      s.pageStart = i / PICK_PAGE * PICK_PAGE;
      remembered = static_cast<int16_t>(i - s.pageStart + 1);
      return;
    }
  }
  remembered = static_cast<int16_t>(std::max(current, 1));
}

// Writes the path being built beside the Setup menu, on a row of "·".
void showPathBeside(const PickAnchor& anchor, const std::string& path) {
  int column = anchor.left + anchor.width + 3;
  int row = anchor.top + anchor.current;
  if (column > PATH_LAST_COLUMN || row < 1 || row > terminal::SCREEN_ROWS) return;
  for (int c = column; c <= PATH_LAST_COLUMN; ++c)
    screen::putCell(c, row, anchor.pathColour, PATH_FILL);
  std::string shown =
      fitEnd(screen::displayName(path), static_cast<size_t>(PATH_LAST_COLUMN - column + 1));
  for (char ch : shown) screen::putCell(column++, row, anchor.pathColour, static_cast<uint8_t>(ch));
}

// Marks the drives that exist and runs the drive window; returns the
// chosen drive, or nothing after ESC or when the window cannot open.
std::optional<storage::Drive> chooseDrive(const PickAnchor& anchor) {
  PickerState& s = state();
  std::vector<storage::Drive> found = storage::drives(terminal::host().environment("HOME"));
  for (const storage::Drive& d : found) {
    if (size_t i = driveItemIndex(d.letter); i < s.driveItems.size()) s.driveItems[i] = d.letter;
  }
  MenuWindow w = s.driveWindow;
  w.left = static_cast<int16_t>(anchor.left + anchor.width + 1);
  w.top = static_cast<int16_t>(anchor.top + anchor.current + 1);
  // Only the items go to the engine, not the blanks after the last "~".
  std::string_view items(s.driveItems);
  items = items.substr(0, items.rfind('~') + 1);
  // The drives are ordered in columns while the window is open.
  windowOp(screen::MW_ORDER_COLUMNS, w);
  int chosen = 0;
  {
    screen::WindowScope window(w, DRIVE_TITLE, items);
    if (window.opened()) {
      w.current = static_cast<int16_t>(
          storage::driveOfPath(found, storage::currentDirectory()).letter - 'A' + 1);
      screen::showKeyHints(screen::HINT_SECOND_LEVEL);
      screen::setHelpContext(screen::HELP_DATA_PATH);
      screen::setHelpScreen(screen::HELP_SCREEN_DRIVES);
      // Keys that choose nothing (F2-F10, PgUp, PgDn, Ins, Del) are ignored.
      while (windowOp(screen::MW_RUN, w) != 0) w.current = w.lastCurrent;
      chosen = w.current;
    }
  }
  windowOp(screen::MW_ORDER_ROWS, w);
  if (chosen <= 0) return std::nullopt;
  char letter = static_cast<char>('A' + chosen - 1);
  for (const storage::Drive& d : found) {
    if (d.letter == letter) return d;
  }
  return std::nullopt;
}

// Reads the directory list of the path being built: "accept path", then
// the subdirectories. One that cannot be entered or read keeps "." and ".."
// (below a drive's root) so that the user can leave it.
void readPathList() {
  PickerState& s = state();
  int enterError = storage::changeDirectory(s.path);
  bool atRoot = s.path == s.driveRoot;
  s.names.assign(1, std::string(ACCEPT_PATH));
  DirectoryRead r = readDirectoryList(
      s.path, atRoot ? ListKind::RootSubdirectories : ListKind::Subdirectories, 1);
  if (r.error != 0) {
    if (!atRoot) {
      s.names.emplace_back(".");
      s.names.emplace_back("..");
    }
  } else if (enterError != 0) {
    screen::messageBox(unreadableMessage(s.path, enterError));
  }
  if (s.pageStart >= s.names.size()) s.pageStart = (s.names.size() - 1) / PICK_PAGE * PICK_PAGE;
}

}  // namespace

LongNameBorder::LongNameBorder(const MenuWindow& w, size_t bottomText)
    : row_(screen::frameBottom(w)), left_(w.left), bottomText_(bottomText) {
  for (int c = w.left; c <= screen::frameRight(w); ++c) {
    saved_.push_back({screen::getChar(c, row_), screen::getAttr(c, row_)});
  }
}

void LongNameBorder::show(const std::string& name) {
  const int right = left_ + static_cast<int>(saved_.size()) - 1;
  for (size_t i = 0; i < saved_.size(); ++i) {
    screen::putCell(left_ + static_cast<int>(i), row_, saved_[i].attr, saved_[i].ch);
  }
  const int first = left_ + 2;
  const int room = right - 2 - first + 1;
  // Room for the frame, a few characters and the cut at least.
  const int least = static_cast<int>(NAME_OPEN.size() + NAME_CLOSE.size()) + 5;
  if (name.size() <= PICK_NAME_WIDTH || room < least) return;
  std::string shown = longNameText(name, static_cast<size_t>(room));
  // Beside the border's own text when it fits there, else over it.
  const int bottomStart = right - 1 - static_cast<int>(bottomText_);
  if (first + static_cast<int>(shown.size()) >= bottomStart) {
    const terminal::Cell rule = saved_[1];
    for (int c = first; c <= right - 2; ++c) screen::putCell(c, row_, rule.attr, rule.ch);
  }
  screen::putText(first, row_, shown);
}

std::string longNameText(const std::string& name, size_t room) {
  constexpr std::string_view CUT = "...";
  const size_t frame = NAME_OPEN.size() + NAME_CLOSE.size();
  std::string shown = name;
  if (shown.size() + frame > room) {
    // Both ends stay: the start says what it is, the end its extension.
    const size_t keep = room > frame + CUT.size() ? room - frame - CUT.size() : 0;
    const size_t head = (keep + 1) / 2;
    shown = name.substr(0, head) + std::string(CUT) + name.substr(name.size() - (keep - head));
  }
  return std::string(NAME_OPEN) + shown + std::string(NAME_CLOSE);
}

std::string parentPath(const std::string& path, const std::string& root) {
  if (path.size() <= root.size()) return root;
  size_t cut = path.rfind('/');
  if (cut == std::string::npos) return root;
  std::string parent = cut == 0 ? std::string("/") : path.substr(0, cut);
  return parent.size() < root.size() ? root : parent;
}

screen::MenuWindow& pickListWindow() { return state().pickList; }

int pageEntries() {
  const PickerState& s = state();
  if (s.pageStart >= s.names.size()) return 0;
  return static_cast<int>(std::min<size_t>(PICK_PAGE, s.names.size() - s.pageStart));
}

int16_t showPage(PageKind kind, const std::string& directory, int16_t remembered) {
  PickerState& s = state();
  MenuWindow& w = s.pickList;
  const bool directories = kind == PageKind::Directories;
  const int n = pageEntries();
  std::string items;
  for (int i = 0; i < n; ++i)
    items += itemText(s.names[s.pageStart + static_cast<size_t>(i)], directories);
  if (directories) {
    screen::showKeyHints(screen::HINT_PICK_LIST);
    screen::setHelpContext(screen::HELP_DATA_PATH);
    screen::setHelpScreen(screen::HELP_SCREEN_DIRECTORIES);
  } else {
    screen::showKeyHints(HINT_FILE_LIST);
    screen::setHelpContext(screen::HELP_FILE);
  }
  w.style = screen::MW_STYLE_DOUBLE_RULES_SHADOW;
  w.left = PICK_LEFT;
  w.fillColor = screen::SCHEME_SELECTOR + SCHEME_FILE_SELECT;
  w.top = directories ? TOP_DIRECTORIES : TOP_FILES;
  w.rows = static_cast<int16_t>(pickRows(n));
  if (n == 0) {
    w.current = 0;
    return 0;
  }
  screen::WindowScope window(w, pickTitle(directory), items);
  if (!window.opened()) {
    w.current = 0;
    return 0;
  }
  std::string_view bottom = directories ? BOTTOM_DIRECTORIES : BOTTOM_FILES;
  screen::putText(screen::frameRight(w) - 1 - static_cast<int>(bottom.size()),
                  screen::frameBottom(w), bottom);
  w.current = static_cast<int16_t>(std::clamp<int>(remembered, 1, n));
  // While a name too long for its item is highlighted, the bottom border
  // shows it whole.
  LongNameBorder border(w, bottom.size());
  w.onHighlight = [&border, directories](const MenuWindow& m) {
    const PickerState& st = state();
    size_t index = st.pageStart + static_cast<size_t>(std::max<int>(m.current, 1)) - 1;
    std::string name = index < st.names.size() ? st.names[index] : std::string();
    if (directories && (name == "." || name == "..")) name.clear();
    border.show(screen::displayName(name));
  };
  // A letter whose next name is on another page turns to it.
  if (s.names.size() > static_cast<size_t>(PICK_PAGE)) {
    w.startsElsewhere = [directories](uint16_t ch) { return startsOnOtherPage(ch, directories); };
  }
  struct Unhook {
    MenuWindow& w;
    ~Unhook() {
      w.onHighlight = nullptr;
      w.startsElsewhere = nullptr;
    }
  } unhook{w};
  return windowOp(screen::MW_RUN_PICK, w);
}

std::optional<std::string> pickDataPath(const PickAnchor& anchor) {
  PickerState& s = state();
  std::optional<storage::Drive> drive = chooseDrive(anchor);
  if (!drive) return std::nullopt;
  s.driveRoot = drive->root;
  s.path = drive->root;
  s.pageStart = 0;
  int16_t remembered = 1;
  for (;;) {
    showPathBeside(anchor, s.path);
    readPathList();
    int16_t result = showPage(PageKind::Directories, s.path, remembered);
    remembered = 1;
    if (result == screen::MW_KEY_OTHER_PAGE) {
      turnToLetter(s.pickList.current, true, remembered);
      continue;
    }
    if (result != 0) {
      // F2-F10, Ins and Del change nothing; PgUp and PgDn turn the page.
      turnPage(result);
      continue;
    }
    int current = s.pickList.current;
    if (current <= 0) return std::nullopt;
    size_t index = s.pageStart + static_cast<size_t>(current) - 1;
    if (index >= s.names.size()) continue;
    if (index == 0) return s.path;
    const std::string& name = s.names[index];
    if (name == ".") {
      s.path = s.driveRoot;
    } else if (name == "..") {
      s.path = parentPath(s.path, s.driveRoot);
    } else {
      s.path = joinPath(s.path, name);
    }
    s.pageStart = 0;
  }
}

int pickFile(const std::string& dataPath, std::string& fileName) {
  PickerState& s = state();
  DirectoryRead r = readDirectoryList(dataPath, ListKind::Files, 0);
  if (r.error != 0) return 0;
  if (r.count == 0) return 1;
  s.pageStart = 0;
  int16_t remembered = 1;
  for (;;) {
    int16_t result = showPage(PageKind::Files, dataPath, remembered);
    const MenuWindow& w = s.pickList;
    if (result == 0) {
      if (w.current <= 0) return 0;
      size_t index = s.pageStart + static_cast<size_t>(w.current) - 1;
      if (index < s.names.size()) fileName = s.names[index];
      return 1;
    }
    if (result == screen::MW_KEY_F2) {
      remembered = w.lastCurrent;
      size_t index = s.pageStart + static_cast<size_t>(std::max<int>(remembered, 1)) - 1;
      if (index < s.names.size()) fileName = s.names[index];
    } else if (result == screen::MW_KEY_DEL) {
      return 1;
    } else if (result == screen::MW_KEY_OTHER_PAGE) {
      turnToLetter(w.current, false, remembered);
    } else {
      turnPage(result);
    }
  }
}

}  // namespace tavo::picker

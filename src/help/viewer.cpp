#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "help/help.h"
#include "help/state.h"
#include "screen/help_pages.h"
#include "screen/messages.h"
#include "screen/scopes.h"
#include "screen/screen.h"
#include "screen/text.h"
#include "screen/window.h"
#include "setup/companion.h"
#include "storage/files.h"
#include "terminal/host.h"
#include "terminal/keys.h"

namespace tavo::help {

using namespace std::string_view_literals;

namespace {

constexpr std::string_view MSG_NO_HELP =
    " Unable to locate this program's .HLP file - Help WILL NOT be available. ~";
// "╡ Help Page x ═►", 56 blanks and "╞": the page key goes over the x, the
// page title from TITLE_AT on.
const std::string FRAME_TITLE = "\xB5 Help Page x \xCD\x10" + std::string(56, ' ') + "\xC6";
constexpr size_t TITLE_KEY_AT = 12;
constexpr size_t TITLE_AT = 17;
// "F1-Help Index ◄┘/ESC-Exit Help [1↔9 A↔Z]-Help Page Pageup Pagedown Home
// End" with hard spaces in "Help Index", "Exit Help", "9 A" and "Help Page";
// a page of one screen shows it up to "Help Page".
constexpr std::string_view HINT_VIEWER =
    "F1-Help\xFFIndex \x11\xD9/ESC-Exit\xFFHelp [1\x1D"
    "9\xFF"
    "A\x1DZ]-Help\xFFPage Pageup Pagedown Home End"sv;
constexpr size_t HINT_ONE_SCREEN = HINT_VIEWER.find(" Pageup");
// "╡ MORE  1/x  ╞" on the frame's bottom border, from the frame's left + 61;
// the screen shown at + 68, the number of screens at + 71.
constexpr std::string_view MORE_COUNTER = "\xB5 MORE  1/x  \xC6";
constexpr int MORE_AT = 61;
constexpr int MORE_SCREEN_AT = 68;
constexpr int MORE_COUNT_AT = 71;
// The title's highlight runs from the text window's left + 1 to + 71.
constexpr int TITLE_HIGHLIGHT_FIRST = 1;
constexpr int TITLE_HIGHLIGHT_LAST = 71;
constexpr uint8_t INTENSITY = 0x08;
constexpr uint8_t SCROLL_BAR = 0xB3;     // │
constexpr uint8_t SCROLL_TOP = 0x1E;     // ▲
constexpr uint8_t SCROLL_BOTTOM = 0x1F;  // ▼
constexpr uint8_t SCROLL_THUMB = 0xB1;   // ▒
constexpr uint8_t SCROLL_ONE = 0x04;     // ♦

// The key of page p as the frame title shows it: 0-9, then A-Z.
char pageKey(int page) { return static_cast<char>(page < 10 ? '0' + page : 'A' + (page - 10)); }

void loadPage(int page) {
  HelpState& s = state();
  s.page = s.reader.loadPage(page);
  s.loadedPage = page;
  s.frameTitle = FRAME_TITLE;
  s.frameTitle[TITLE_KEY_AT] = pageKey(page);
  screen::fillPlaceholder(s.frameTitle, TITLE_AT, s.page.title);
}

// Both windows take the rows of the page's longest screen, centred on the
// rows above the key hints.
void placeWindows() {
  HelpState& s = state();
  int n = std::max(s.page.mostLines, 1);
  s.frame.rows = static_cast<int16_t>(n);
  s.frame.top = static_cast<int16_t>(std::max((20 - n) / 2 + 2, 2));
  s.text.rows = s.frame.rows;
  s.text.top = static_cast<int16_t>(s.frame.top + 1);
}

void writeNumber(int column, int row, const char* format, int value) {
  char digits[16];  // room for any int; two columns are shown
  std::snprintf(digits, sizeof digits, format, value);
  screen::putText(column, row, std::string_view(digits, 2));
}

}  // namespace

void drawScrollBar(int column, int row, int n, int screen, int screens) {
  if (n <= 1) {
    screen::putChar(column, row, SCROLL_ONE);
    return;
  }
  for (int i = 0; i < n; ++i) screen::putChar(column, row + i, SCROLL_BAR);
  int top = std::min(n * screen / screens, n - 2);
  double reach = std::min(top + static_cast<double>(n) / screens, static_cast<double>(n - 1));
  int bottom = std::max(static_cast<int>(reach), top + 1);
  screen::putChar(column, row + top, SCROLL_TOP);
  screen::putChar(column, row + bottom, SCROLL_BOTTOM);
  for (int r = row + bottom - 1; r > row + top; --r) screen::putChar(column, r, SCROLL_THUMB);
}

namespace {

// What the user asked for on a screen: leave, or a page and screen.
struct Request {
  bool leave = false;
  int page = 0;
  int screen = 0;
};

// Shows the screen in the text window and reads keys straight from the
// keyboard (F1 here goes to the index, not to a second viewer) until the
// page or the screen changes or the user leaves.
Request showScreen(const ScreenText& text, int current) {
  HelpState& s = state();
  std::string items;
  for (const std::string& line : text.lines) items += line + '~';
  if (items.empty()) items = "~";
  Request r{false, s.loadedPage, current};
  screen::WindowScope window(s.text, {}, items);
  for (int c = s.text.left + TITLE_HIGHLIGHT_FIRST; c <= s.text.left + TITLE_HIGHLIGHT_LAST; ++c)
    screen::putAttr(c, s.frame.top, static_cast<uint8_t>(s.text.barColor));
  drawScrollBar(s.frame.left + s.frame.width + 1, s.frame.top + 1, s.frame.rows, current,
                s.page.lastScreen + 1);
  const int last = s.reader.lastPage();
  while (!r.leave && r.page == s.loadedPage && r.screen == current) {
    terminal::Key k = terminal::host().readKey();
    if (k.ch == terminal::KEY_ENTER || k.ch == terminal::KEY_ESC) {
      r.leave = true;
    } else if (k.ch >= '0' && k.ch <= '9') {
      r.page = std::min<int>(k.ch - '0', last);
    } else if ((k.ch >= 'A' && k.ch <= 'Z') || (k.ch >= 'a' && k.ch <= 'z')) {
      r.page = std::min<int>((k.ch & ~0x20) - 'A' + 10, last);
    } else if (k.ch != terminal::KEY_NONE) {
      screen::beep();
    } else if (k.scan == terminal::SCAN_F1) {
      r.page = screen::HELP_INDEX;
      r.screen = 0;
    } else if (k.scan == terminal::SCAN_HOME) {
      r.screen = 0;
    } else if (k.scan == terminal::SCAN_END) {
      r.screen = s.page.lastScreen;
    } else if (k.scan == terminal::SCAN_UP || k.scan == terminal::SCAN_PGUP) {
      if (current > 0) {
        r.screen = current - 1;
      } else {
        screen::beep();
      }
    } else if (k.scan == terminal::SCAN_DOWN || k.scan == terminal::SCAN_PGDN) {
      if (current < s.page.lastScreen) {
        r.screen = current + 1;
      } else {
        screen::beep();
      }
    }
  }
  return r;
}

}  // namespace

void setHelpFileSource(HelpSource source, const std::string& path) {
  state().source = source;
  state().sourcePath = path;
}

void openHelpFile() {
  HelpState& s = state();
  bool available = false;
  if (s.source != HelpSource::None) {
    std::string path = s.sourcePath;
    if (s.source == HelpSource::Search) setup::locateCompanionFile(HELP_FILE_NAME, path);
    // Only a regular file is read: a directory or a device is no help file.
    if (storage::isRegularFile(path) && !storage::isDirectory(path) && s.reader.open(path) == 0 &&
        s.reader.index()) {
      available = true;
      s.path = path;
    } else {
      s.reader.close();
    }
  }
  screen::setHelpAvailable(available);
  if (!available && s.source != HelpSource::None) screen::messageBox(MSG_NO_HELP);
  windowOp(screen::MW_LAYOUT, s.text, {}, " ~");
  s.text.itemColor = static_cast<int16_t>(s.text.itemColor ^ INTENSITY);
}

void showHelp() {
  HelpState& s = state();
  if (!screen::helpAvailable() || !s.reader.isOpen() || screen::helpPage() == screen::HELP_NONE)
    return;
  // The hint line and the help context are put back when the user leaves.
  screen::HintScope hints;
  // The frame, opened afresh for each page.
  std::optional<screen::WindowScope> frame;
  int page = screen::helpPage();
  int requested = screen::helpScreen();
  int current = 0;
  for (;;) {
    screen::showKeyHints(screen::HINT_PLEASE_WAIT);
    page = std::min(page, s.reader.lastPage());
    if (page != s.loadedPage) {
      loadPage(page);
      current = std::min(requested, s.page.lastScreen);
    }
    ScreenText text = s.reader.readScreen(page, s.page.screenStart[current]);
    const bool more = s.page.lastScreen > 0;
    if (!frame) {
      placeWindows();
      frame.emplace(s.frame, s.frameTitle, " ~");
      if (!frame->opened()) break;
      if (more) {
        int bottom = screen::frameBottom(s.frame);
        screen::putText(s.frame.left + MORE_AT, bottom, MORE_COUNTER);
        writeNumber(s.frame.left + MORE_COUNT_AT, bottom, "%-2d", s.page.lastScreen + 1);
      }
    }
    screen::showKeyHints(more ? HINT_VIEWER : HINT_VIEWER.substr(0, HINT_ONE_SCREEN));
    if (more)
      writeNumber(s.frame.left + MORE_SCREEN_AT, screen::frameBottom(s.frame), "%2d", current + 1);
    Request r = showScreen(text, current);
    if (r.leave) break;
    if (r.page != page) {
      // A new page opens its frame afresh, with its own size and title.
      page = r.page;
      requested = 0;
      frame.reset();
    } else {
      current = r.screen;
    }
  }
  frame.reset();
  s.loadedPage = NO_PAGE;
}

}  // namespace tavo::help

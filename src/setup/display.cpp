/*
 * Turns the monitor type and the working colours into an installed colour scheme and draws the
 * main screen with it. The functions share the display settings in the setup state:
 * selectMonitorType settles the display type, applyDisplaySettings reloads the scheme, recolours
 * the registered windows and lays the screen out, and redrawMainScreen paints it. The colour
 * dialogs edit the working colours, so a new choice reaches the whole scheme only when it is
 * loaded again. Layout and logo work is done by installed callbacks, which are skipped while
 * unset.
 */
#include "setup/display.h"

#include <cstdio>
#include <vector>

#include "screen/help_pages.h"
#include "screen/hints.h"
#include "screen/messages.h"
#include "screen/scopes.h"
#include "screen/screen.h"
#include "setup/state.h"
#include "terminal/host.h"
#include "terminal/keys.h"

namespace tavo::setup {

namespace {

using screen::MenuWindow;
using screen::windowOp;

constexpr std::array<uint8_t, 8> DEFAULT_COLOURS{0x9F, 0xF9, 0x8F, 0x17, 0x4B, 0x1B, 0x2E, 0x4F};
constexpr uint8_t MONO_SCHEME_COLOUR = 0x2F;

constexpr std::string_view MENU_TYPE_TITLE = "\xB5 Menu Type \xC6";  // ╡ Menu Type ╞
// The order is binding: items 1 to 8 edit working colours 0 to 7, and the ninth restores the
// defaults.
constexpr std::string_view MENU_TYPE_ITEMS =
    " Options       \x10~ Main          \x10~ Background    \x10~ Actions       \x10~ messaGes "
    "     \x10~ View          \x10~ data Entry    \x10~ file Select   \x10~ Default colors~";
constexpr std::string_view PREVIEW_TITLE = "\xB4 Menu Border \xC3";  // ┤ Menu Border ├
constexpr std::string_view PREVIEW_ITEMS = " Selected~ Non-selected    ~";
constexpr std::string_view HINT_COLOUR =
    "F1-Help ESC-Previous\xFFMenu \x11\xD9-Set\xFFMenu\xFF"
    "Colors \x18\x19-Background \x1B\x1A-Foreground";
constexpr std::string_view BACKGROUND_ITEMS = " ~";

void loadScheme() {
  const DisplaySettings& d = state().display;
  screen::ColourScheme scheme;
  for (size_t i = 0; i < scheme.size(); ++i) {
    // Display type 0 gives every entry the one fixed colour but leaves the working colours alone,
    // so they are still there when a colour type is chosen.
    scheme[i] = d.displayType != 0 ? d.workingColours[i] : MONO_SCHEME_COLOUR;
  }
  screen::installColourScheme(scheme);
}

// Passes the current display type back negated, as selectMonitorType does with its request, and
// keeps the answer as the new type.
void narrow() {
  DisplaySettings& d = state().display;
  d.displayType = windowOp(-d.displayType, d.background);
}

// Writes a value's last two digits over two placeholder characters.
void writeTwoDigits(std::string& text, size_t at, int value, bool blankLeadingZero) {
  if (at + 1 >= text.size()) return;
  // Only the last two digits count, so a tm_year of 124 is written as 24.
  int v = value % 100;
  if (v < 0) v += 100;
  text[at] = static_cast<char>('0' + v / 10);
  text[at + 1] = static_cast<char>('0' + v % 10);
  if (blankLeadingZero && text[at] == '0') {
    text[at] = ' ';
    // A blanked zero loses both digits, so the hour at midnight shows as two spaces.
    if (v == 0) text[at + 1] = ' ';
  }
}

}  // namespace

void setDefaultColours() { state().display.workingColours = DEFAULT_COLOURS; }

// A type out of range is ignored and leaves all settings as they were. The display type must be
// stored before loadScheme, which reads it to choose between the fixed and the working colours.
void selectMonitorType(int monitorType) {
  static constexpr int REQUESTS[3] = {0, 3, 7};
  DisplaySettings& d = state().display;
  if (monitorType < MONITOR_MONO || monitorType > MONITOR_EGA) return;
  d.monitorType = monitorType;
  d.colorMask = monitorType == MONITOR_EGA ? 0xFF : 0x7F;
  screen::setColorMask(d.colorMask);
  d.displayType = windowOp(-REQUESTS[monitorType], d.background);
  loadScheme();
}

void applyDisplaySettings() {
  DisplaySettings& d = state().display;
  narrow();
  loadScheme();
  narrow();
  // Tested after the second narrowing, so that the final display type decides.
  if (d.displayType > 3) screen::setBrightBackgrounds();
  screen::setTextAttr(0x0F);
  for (auto& cell : terminal::host().screen().cells) cell = {' ', 0x0F};
  // Windows get a selector for their scheme entry rather than a colour value.
  for (const SchemeWindow& w : d.schemeWindows) {
    w.window->fillColor = static_cast<uint16_t>(screen::SCHEME_SELECTOR + w.entry);
  }
  if (d.mainScreen.layout) d.mainScreen.layout();
  windowOp(screen::MW_LAYOUT, d.background, d.banner, BACKGROUND_ITEMS);
  // Follows the measuring of the background window, whose item colour it uses.
  screen::setBackground(screen::backgroundChar(), static_cast<uint8_t>(d.background.itemColor));
  if (d.mainScreen.lateLayout) d.mainScreen.lateLayout();
}

void redrawMainScreen() {
  DisplaySettings& d = state().display;
  if (windowOp(screen::MW_OPEN, d.background, d.banner, BACKGROUND_ITEMS) == 0) {
    windowOp(screen::MW_CLOSE_KEEP, d.background);
  }
  screen::fillDesktop(2, 23);
  if (d.mainScreen.drawLogo) d.mainScreen.drawLogo();
  drawTitleLine();
  screen::showKeyHints(d.loadingHint);
}

void drawTitleLine() {
  const DisplaySettings& d = state().display;
  int column = 2;
  for (char ch : d.titleLine) {
    screen::putCell(column++, 24, static_cast<uint8_t>(d.background.frameColor),
                    static_cast<uint8_t>(ch));
  }
}

void stampStartTime() {
  std::tm t = terminal::host().localTime();
  std::string& b = state().display.banner;
  writeTwoDigits(b, 59, t.tm_mon + 1, true);
  writeTwoDigits(b, 62, t.tm_mday, false);
  // The year is written without blanking, so 2005 gives 05, while month and hour may start with a
  // space.
  writeTwoDigits(b, 65, t.tm_year, false);
  writeTwoDigits(b, 68, t.tm_hour, true);
  writeTwoDigits(b, 71, t.tm_min, false);
}

// Runs the colour menu to the right of the Setup menu, level with its current item. Cancelling a
// preview returns to this menu; setting a colour or restoring the defaults ends it with 0.
int menuColoursDialog() {
  SetupState& s = state();
  MenuWindow& m = s.display.menuType;
  m.style = screen::MW_STYLE_DOUBLE_RULES_SHADOW;
  m.rows = 9;
  m.frameColor = 0;
  m.fillColor = screen::SCHEME_SELECTOR;
  m.left = static_cast<int16_t>(s.setupMenu.left + s.setupMenu.width + 1);
  m.top = static_cast<int16_t>(s.setupMenu.top + s.setupMenu.current - 1);
  // Read before the window is opened and put back afterwards, so that the menu starts on the item
  // chosen last time.
  int16_t remembered = m.current;
  screen::WindowScope window(m, MENU_TYPE_TITLE, MENU_TYPE_ITEMS);
  if (!window.opened()) return 1;
  m.current = remembered > 0 ? remembered : 0;
  int result = 1;
  for (;;) {
    screen::setHelpContext(screen::HELP_COLOURS);
    screen::showKeyHints(screen::HINT_SECOND_LEVEL);
    int16_t r = windowOp(screen::MW_RUN_PULLDOWN, m);
    if (r != 0) {
      // Of the nonzero results only the left arrow leaves the menu; others run it again.
      if (r == terminal::SCAN_LEFT * 256) break;
      continue;
    }
    if (m.current == 0) break;
    if (m.current >= 1 && m.current <= 8) {
      if (editMenuColour(m.current) == 0) {
        result = 0;
        break;
      }
      continue;
    }
    // Reached only by an item above 8, the one for the defaults.
    setDefaultColours();
    result = 0;
    break;
  }
  // Closing keeps the item chosen, for the next opening.
  int16_t chosen = m.current;
  window.close();
  m.current = chosen;
  return result;
}

int editMenuColour(int item) {
  SetupState& s = state();
  if (item < 1 || item > 8) return 1;
  uint8_t colour = s.display.workingColours[item - 1];
  // The high four bits are the background and the low four the foreground: 0x9F splits into 9 and
  // 15, and 9 * 16 + 15 joins them again.
  int background = colour >> 4;
  int foreground = colour & 0x0F;
  const MenuWindow& m = s.display.menuType;
  MenuWindow& p = s.display.preview;
  int result = -1;
  // A preview that cannot be opened ends the dialog instead of being
  // retried for ever.
  for (int failures = 0; result < 0 && failures < 3;) {
    // The preview borrows scheme entry 1, whichever item is edited, and its window selects that
    // entry. Each pass opens the window afresh, so every key press shows the new colour.
    screen::setColourSchemeEntry(1, static_cast<uint8_t>(background * 16 + foreground));
    p = MenuWindow{};
    p.style = screen::MW_STYLE_SINGLE_SHADOW;
    p.rows = 2;
    p.fillColor = screen::SCHEME_SELECTOR + 1;
    p.left = static_cast<int16_t>(m.left + m.width + 1);
    p.top = static_cast<int16_t>(m.top + m.current - 1);
    screen::WindowScope window(p, PREVIEW_TITLE, PREVIEW_ITEMS);
    if (!window.opened()) {
      ++failures;
      continue;
    }
    windowOp(screen::MW_SHOW_CURRENT, p);
    screen::showKeyHints(HINT_COLOUR);
    uint16_t ch = screen::readKey();
    uint16_t scan = screen::keyRecord().scan;
    if (ch == terminal::KEY_ENTER) {
      // Only Enter takes over the edited pair; after ESC the value read at the start is written
      // back unchanged.
      colour = static_cast<uint8_t>(background * 16 + foreground);
      result = 0;
    } else if (ch == terminal::KEY_ESC) {
      result = 1;
    } else if (ch == 0) {
      if (scan == terminal::SCAN_UP) background = (background + 1) & 15;
      // Adding 15 and masking steps down by one with wrap-around: 0 becomes 15, and 9 becomes 8.
      if (scan == terminal::SCAN_DOWN) background = (background + 15) & 15;
      if (scan == terminal::SCAN_LEFT) foreground = (foreground + 1) & 15;
      if (scan == terminal::SCAN_RIGHT) foreground = (foreground + 15) & 15;
    }
  }
  // Three failed openings count as a cancel.
  if (result < 0) result = 1;
  s.display.workingColours[item - 1] = colour;
  return result;
}

// Keeps the window's address, so the window must not move while registered. The entry takes effect
// at the next applyDisplaySettings.
void registerSchemeWindow(screen::MenuWindow& window, int entry) {
  state().display.schemeWindows.push_back({&window, entry});
}

void unregisterSchemeWindow(const screen::MenuWindow& window) {
  // Removes every registration of this window, including repeated ones.
  std::erase_if(state().display.schemeWindows,
                [&](const SchemeWindow& w) { return w.window == &window; });
}

// Replaces the whole set, so a part left empty in the new one is no longer called.
void installMainScreenParts(MainScreenParts parts) {
  state().display.mainScreen = std::move(parts);
}

void removeMainScreenParts() { state().display.mainScreen = {}; }

void animateMainLogo() {
  const DisplaySettings& d = state().display;
  if (d.mainScreen.animateLogo) d.mainScreen.animateLogo();
}

// Names are padded to four characters; a value other than mono or CGA gives the EGA name.
const char* monitorName(int monitorType) {
  switch (monitorType) {
    case MONITOR_MONO: return "MONO";
    case MONITOR_CGA: return "CGA ";
    default: return "EGA+";
  }
}

void finishLoadingHint() {
  std::string& h = state().display.loadingHint;
  // A hint of 14 bytes or fewer is left as it is, so a repeated call changes nothing.
  if (h.size() > 14) h.resize(14);
}

}  // namespace tavo::setup

/*
 * Runs the Setup pull-down as a loop: each pass shows the file info, opens the menu afresh, lets
 * it run, acts on the chosen item and closes the menu. The loop ends when no item is chosen, a
 * file is picked, the menu cannot be opened, or a key is handed back for the menu bar to act on.
 */
#include "picker/picker.h"
#include "screen/help_pages.h"
#include "screen/hints.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "setup/display.h"
#include "setup/file_state.h"
#include "setup/options.h"
#include "setup/session.h"
#include "setup/state.h"

namespace tavo::setup {

namespace {

using screen::MenuWindow;
using screen::windowOp;

constexpr std::string_view SETUP_ITEMS =
    " Data path   \x10~ File        \x10~ Monitor~ menu Colors \x10~ save Options\x10~";
constexpr int SETUP_LEFT = 3;  // below setUp, the bar's first item
constexpr int SETUP_TOP = 3;
constexpr int OPEN_ATTEMPTS = 3;

// The numbers are 1-based places in SETUP_ITEMS and are compared with m.current, so the two must
// change together.
enum Item { ITEM_DATA_PATH = 1, ITEM_FILE = 2, ITEM_MONITOR = 3, ITEM_COLOURS = 4, ITEM_SAVE = 5 };

bool openSetupMenu() {
  MenuWindow& m = state().setupMenu;
  m.left = SETUP_LEFT;
  m.top = SETUP_TOP;
  if (windowOp(screen::MW_OPEN, m, {}, SETUP_ITEMS) != 0) return false;
  // SETUP_ITEMS holds no monitor name, so it is written into the window after each opening; with
  // left and top both 3 it starts at column 13, row 6.
  const char* name = monitorName(state().display.monitorType);
  for (int i = 0; name[i] != '\0'; ++i) {
    screen::putCell(m.left + 10 + i, m.top + 3, static_cast<uint8_t>(m.itemColor),
                    static_cast<uint8_t>(name[i]));
  }
  return true;
}

// After a monitor or colour change: the whole main screen again, then the
// menu over it.
void rebuildScreen() {
  // The settings are applied before anything is drawn, since they put the scheme's selectors back
  // into the windows. The menu is opened last and stays open, because setupCommand closes it at
  // the end of its pass.
  SetupState& s = state();
  windowOp(screen::MW_CLOSE, s.setupMenu);
  applyDisplaySettings();
  redrawMainScreen();
  if (s.display.mainScreen.drawMenuBar) s.display.mainScreen.drawMenuBar();
  showFileInfo();
  openSetupMenu();
}

}  // namespace

int setupCommand() {
  SetupState& s = state();
  MenuWindow& m = s.setupMenu;
  // Carries the highlighted item from one opening of the menu to the next.
  int16_t remembered = ITEM_FILE;
  for (;;) {
    showFileInfo();
    // A menu that cannot be opened is tried a few times, not for ever.
    bool opened = false;
    for (int i = 0; i < OPEN_ATTEMPTS && !opened; ++i) opened = openSetupMenu();
    if (!opened) return 0;
    m.current = remembered;
    windowOp(screen::MW_SHOW_CURRENT, m);
    screen::setHelpContext(screen::HELP_SETUP);
    screen::showKeyHints(screen::HINT_PULLDOWN);
    if (s.display.mainScreen.animateLogo) s.display.mainScreen.animateLogo();
    int16_t r = windowOp(screen::MW_RUN_PULLDOWN, m);
    if (r != 0) {
      windowOp(screen::MW_CLOSE, m);
      // Going through uint16_t keeps a high scan code positive: 0x8500 becomes 34048, not -31488.
      return static_cast<uint16_t>(r);
    }
    if (m.current != 0) remembered = m.current;
    switch (m.current) {
      case 0: windowOp(screen::MW_CLOSE, m); return 0;
      case ITEM_DATA_PATH: {
        screen::setHelpContext(screen::HELP_DATA_PATH);
        picker::PickAnchor anchor{m.left, m.width, m.top, m.current,
                                  static_cast<uint8_t>(s.display.background.barColor)};
        if (auto path = picker::pickDataPath(anchor)) setDataPath(*path);
        remembered = ITEM_FILE;
        break;
      }
      case ITEM_FILE:
        screen::setHelpContext(screen::HELP_FILE);
        // The file is opened while the menu is still up, so that a message
        // about it stands over the menu it came from.
        if (picker::pickFile(fileState().dataPath, fileState().fileName) == 1) {
          openSelectedFile();
          windowOp(screen::MW_CLOSE, m);
          return 0;
        }
        break;
      case ITEM_MONITOR:
        // Steps through mono, CGA and EGA and wraps: from EGA, (2 + 1) % 3 gives 0, mono.
        selectMonitorType((s.display.monitorType + 1) % 3);
        rebuildScreen();
        break;
      case ITEM_COLOURS:
        screen::setHelpContext(screen::HELP_COLOURS);
        menuColoursDialog();
        rebuildScreen();
        break;
      case ITEM_SAVE:
        screen::setHelpContext(screen::HELP_SAVE);
        saveOptionsFile();
        break;
      default: break;
    }
    windowOp(screen::MW_CLOSE, m);
  }
}

}  // namespace tavo::setup

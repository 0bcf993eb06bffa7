#include <array>

#include "screen/help_pages.h"
#include "screen/messages.h"
#include "screen/scopes.h"
#include "screen/window.h"
#include "search/search.h"
#include "setup/file_state.h"
#include "terminal/keys.h"
#include "viewer/keymap.h"
#include "viewer/state.h"
#include "viewer/viewer.h"

namespace tavo::viewer {

namespace {

using terminal::KEY_NONE;

constexpr std::string_view HINT_VIEW =
    "F1-Help F3-GoTo F4-SetSrch F5-Srch F6-SrchCnt F10/ESC-Done \x11\xD9\x12HomeEndPupPdn";

constexpr std::array VIEW_KEYMAP{
    ViewKey{KEY_NONE, terminal::SCAN_F3, ViewAction::GoTo},
    ViewKey{KEY_NONE, terminal::SCAN_F4, ViewAction::SearchSetup},
    ViewKey{KEY_NONE, terminal::SCAN_F5, ViewAction::FindNext},
    ViewKey{KEY_NONE, terminal::SCAN_F6, ViewAction::CountOccurrences},
    ViewKey{KEY_NONE, terminal::SCAN_F8, ViewAction::Undo},
    ViewKey{KEY_NONE, terminal::SCAN_F9, ViewAction::Redo},
    ViewKey{KEY_NONE, terminal::SCAN_F10, ViewAction::Done},
    ViewKey{KEY_NONE, terminal::SCAN_HOME, ViewAction::Start},
    ViewKey{KEY_NONE, terminal::SCAN_UP, ViewAction::RowUp},
    ViewKey{KEY_NONE, terminal::SCAN_PGUP, ViewAction::BlockUp},
    ViewKey{KEY_NONE, terminal::SCAN_LEFT, ViewAction::ToSetup},
    ViewKey{KEY_NONE, terminal::SCAN_RIGHT, ViewAction::ToEdit},
    ViewKey{KEY_NONE, terminal::SCAN_END, ViewAction::BlockEnd},
    ViewKey{KEY_NONE, terminal::SCAN_DOWN, ViewAction::RowDown},
    ViewKey{KEY_NONE, terminal::SCAN_PGDN, ViewAction::BlockDown},
    ViewKey{terminal::KEY_ENTER, 0, ViewAction::NextBlock},
    ViewKey{terminal::KEY_ESC, 0, ViewAction::Done},
    ViewKey{'E', 0, ViewAction::ToEdit},
    ViewKey{'e', 0, ViewAction::ToEdit},
    ViewKey{'P', 0, ViewAction::ToPrint},
    ViewKey{'p', 0, ViewAction::ToPrint},
    ViewKey{'U', 0, ViewAction::ToSetup},
    ViewKey{'u', 0, ViewAction::ToSetup},
    ViewKey{'X', 0, ViewAction::ToExit},
    ViewKey{'x', 0, ViewAction::ToExit},
    // Alt with a letter of the bar (Esc and the letter, as terminals send
    // it) opens that command; Esc alone stays Done.
    ViewKey{KEY_NONE, terminal::SCAN_ALT_U, ViewAction::ToSetup},
    ViewKey{KEY_NONE, terminal::SCAN_ALT_V, ViewAction::ToView},
    ViewKey{KEY_NONE, terminal::SCAN_ALT_E, ViewAction::ToEdit},
    ViewKey{KEY_NONE, terminal::SCAN_ALT_P, ViewAction::ToPrint},
    ViewKey{KEY_NONE, terminal::SCAN_ALT_X, ViewAction::ToExit},
};

// The search keys: F4 the search set-up form (placed with its top on row
// 10), F5 find next (a match becomes the current position), F6 count (the
// current position becomes 0). This is the one place where View calls the
// search module.
void runSearchKey(ViewAction action) {
  switch (action) {
    case ViewAction::SearchSetup: search::searchSetup(search::SEARCH_FORM_ROW); break;
    case ViewAction::FindNext: search::findNext(); break;
    case ViewAction::CountOccurrences: search::countOccurrences(); break;
    default: break;
  }
}

}  // namespace

std::span<const ViewKey> viewKeymap() { return VIEW_KEYMAP; }

void setUndoHook(std::function<void(bool redo)> hook) { state().undoHook = std::move(hook); }

const ViewKey* findViewKey(uint16_t ch, uint16_t scan) {
  for (const ViewKey& k : VIEW_KEYMAP) {
    if (k.ch == ch && (ch != KEY_NONE || k.scan == scan)) return &k;
  }
  return nullptr;
}

bool endsView(ViewAction action, int& result) {
  switch (action) {
    case ViewAction::Done: result = VIEW_DONE; return true;
    case ViewAction::ToSetup: result = VIEW_TO_SETUP; return true;
    case ViewAction::ToEdit: result = VIEW_TO_EDIT; return true;
    case ViewAction::ToPrint: result = VIEW_TO_PRINT; return true;
    case ViewAction::ToExit: result = VIEW_TO_EXIT; return true;
    case ViewAction::ToView: result = VIEW_TO_VIEW; return true;
    default: return false;
  }
}

// Rows and blocks are counted from the start of the file, so Up, Down,
// PgUp and PgDn land on multiples of 16 or 320 whatever the position was;
// Enter moves by exactly one block. Divisions truncate toward zero.
bool movePosition(ViewAction action, int64_t p, int64_t size, int64_t& moved) {
  switch (action) {
    case ViewAction::Start: moved = 0; return true;
    case ViewAction::RowUp: moved = ((p - 1) / ROW_BYTES) * ROW_BYTES; return true;
    case ViewAction::BlockUp: moved = ((p - 1) / BLOCK_BYTES) * BLOCK_BYTES; return true;
    case ViewAction::BlockEnd:
      moved = size < BLOCK_BYTES ? 0 : (size / BLOCK_BYTES) * BLOCK_BYTES;
      return true;
    case ViewAction::RowDown:
      moved = (offsetPlus(p, ROW_BYTES) / ROW_BYTES) * ROW_BYTES;
      return true;
    case ViewAction::BlockDown:
      moved = p < size - BLOCK_BYTES ? ((p + BLOCK_BYTES) / BLOCK_BYTES) * BLOCK_BYTES : p;
      return true;
    case ViewAction::NextBlock: moved = offsetPlus(p, BLOCK_BYTES); return true;
    default: return false;
  }
}

int viewCommand() {
  setup::FileState& f = setup::fileState();
  // The window is closed on every way out; if it cannot be opened, View
  // runs without its frame.
  screen::WindowScope scope(viewWindow(), viewWindowTitle(), VIEW_WINDOW_ITEMS);
  viewWindowOpened();
  screen::PleaseWaitOff pleaseWait;
  screen::setHelpContext(screen::HELP_VIEW);
  int result = VIEW_DONE;
  for (bool done = false; !done;) {
    drawPositionMarker();
    showDisplayBlock(f.position);
    screen::setHelpScreen(screen::HELP_SCREEN_VIEW);
    screen::showKeyHints(HINT_VIEW);
    uint16_t ch = screen::readKey();
    uint16_t scan = ch == KEY_NONE ? screen::keyRecord().scan : 0;
    erasePositionMarker();
    if (const ViewKey* key = findViewKey(ch, scan)) {
      int64_t moved = 0;
      if (endsView(key->action, result)) {
        done = true;
      } else if (key->action == ViewAction::GoTo) {
        goToPrompt();
      } else if (key->action == ViewAction::Undo || key->action == ViewAction::Redo) {
        if (state().undoHook) {
          state().undoHook(key->action == ViewAction::Redo);
        } else {
          screen::beep();
        }
      } else if (movePosition(key->action, f.position, f.fileSize, moved)) {
        f.position = moved;
        if (key->action == ViewAction::Start) setSearchFromHere();
      } else {
        runSearchKey(key->action);
      }
    }
    boundCurrentPosition();
  }
  return result;
}

}  // namespace tavo::viewer

// The Edit command: the display block in the view window with a cursor on
// one byte, which the user overwrites on the hexadecimal or the character
// side. Every way of leaving the block passes through the write-back
// check first.
#include <algorithm>
#include <array>
#include <string_view>

#include "editor/edit_keys.h"
#include "editor/editor.h"
#include "editor/state.h"
#include "editor/undo_run.h"
#include "screen/help_pages.h"
#include "screen/messages.h"
#include "screen/scopes.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "search/search.h"
#include "setup/file_state.h"
#include "terminal/keys.h"
#include "viewer/layout.h"
#include "viewer/viewer.h"

namespace tavo::editor {

namespace {

using terminal::KEY_NONE;
using viewer::BLOCK_BYTES;
using viewer::ROW_BYTES;

// "↕" is 12h.
constexpr std::string_view HINT_EDIT =
    "F1-Help F2-Hx/AS F3-GoTo F4-Set F5-Srch F6-SrchCnt F7-SrchRep F10-Can \x12HoEnPuPd";
constexpr std::string_view MSG_NO_BYTE = " There is no byte here to change. ~";

// The colour class of the search set-up form, whose bar colour marks the
// byte under the cursor.
constexpr uint16_t ENTRY_SELECTOR = screen::SCHEME_SELECTOR + 6;

constexpr std::array EDIT_KEYMAP{
    EditKey{terminal::SCAN_F2, EditAction::Side},
    EditKey{terminal::SCAN_F3, EditAction::GoTo},
    EditKey{terminal::SCAN_F4, EditAction::SearchSetup},
    EditKey{terminal::SCAN_F5, EditAction::FindNext},
    EditKey{terminal::SCAN_F6, EditAction::CountOccurrences},
    EditKey{terminal::SCAN_F7, EditAction::Replace},
    EditKey{terminal::SCAN_F8, EditAction::Undo},
    EditKey{terminal::SCAN_F9, EditAction::Redo},
    EditKey{terminal::SCAN_F10, EditAction::Done},
    EditKey{terminal::SCAN_HOME, EditAction::Home},
    EditKey{terminal::SCAN_UP, EditAction::Up},
    EditKey{terminal::SCAN_PGUP, EditAction::PageUp},
    EditKey{terminal::SCAN_LEFT, EditAction::Left},
    EditKey{terminal::SCAN_RIGHT, EditAction::Right},
    EditKey{terminal::SCAN_END, EditAction::End},
    EditKey{terminal::SCAN_DOWN, EditAction::Down},
    EditKey{terminal::SCAN_PGDN, EditAction::PageDown},
    EditKey{terminal::SCAN_INS, EditAction::Insert},
    EditKey{terminal::SCAN_DEL, EditAction::Delete},
    EditKey{terminal::SCAN_CTRL_END, EditAction::LastByte},
    EditKey{terminal::SCAN_CTRL_HOME, EditAction::Start},
    EditKey{terminal::SCAN_ALT_U, EditAction::ToBar},
    EditKey{terminal::SCAN_ALT_V, EditAction::ToBar},
    EditKey{terminal::SCAN_ALT_E, EditAction::ToBar},
    EditKey{terminal::SCAN_ALT_P, EditAction::ToBar},
    EditKey{terminal::SCAN_ALT_X, EditAction::ToBar},
};

uint8_t upperHex(int digit) { return static_cast<uint8_t>("0123456789ABCDEF"[digit & 15]); }

uint8_t entryBarColour() {
  screen::MenuWindow w;
  w.fillColor = ENTRY_SELECTOR;
  screen::windowOp(screen::MW_LAYOUT, w, {}, " ~");
  return static_cast<uint8_t>(w.barColor);
}

// The screen places of the byte under the cursor.
struct CursorCells {
  int hexColumn;  // its first digit
  int charColumn;
  int row;
};

CursorCells placeCursor() {
  EditorState& s = state();
  const viewer::Origin o = viewer::viewOrigin();
  s.cursorRow = s.cursor / ROW_BYTES;
  const int k = s.cursor - ROW_BYTES * s.cursorRow;
  s.cursorColumn = s.hexSide ? 10 + 3 * k + s.nibble : 59 + k;
  return {o.column + 10 + 3 * k, o.column + 59 + k, o.row + s.cursorRow};
}

void colourCursor(const CursorCells& c, uint8_t attr) {
  screen::putAttr(c.hexColumn, c.row, attr);
  screen::putAttr(c.hexColumn + 1, c.row, attr);
  screen::putAttr(c.charColumn, c.row, attr);
}

// A character typed over the byte under the cursor.
void typeCharacter(uint16_t ch, const CursorCells& c) {
  EditorState& s = state();
  if (setup::fileState().fileSize <= 0 || s.cursor >= viewer::bytesRead()) {
    screen::messageBox(MSG_NO_BYTE);
    return;
  }
  const auto bar = static_cast<uint8_t>(viewer::viewWindow().barColor);
  uint8_t& byte = viewer::blockBuffer()[static_cast<size_t>(s.cursor)];
  if (s.hexSide) {
    const int digit = hexDigit(ch);
    if (digit < 0) {
      screen::beep();
      return;
    }
    if (refuseReadOnly()) return;
    s.blockModified = true;
    if (s.nibble == 0) {
      byte = static_cast<uint8_t>((byte & 0x0F) + 16 * digit);
      screen::putCell(c.hexColumn, c.row, bar, upperHex(digit));
      s.nibble = 1;
    } else {
      byte = static_cast<uint8_t>((byte & 0xF0) + digit);
      screen::putCell(c.hexColumn + 1, c.row, bar, upperHex(digit));
      ++s.cursor;
      s.nibble = 0;
    }
    screen::putCell(c.charColumn, c.row, bar, byte);
    return;
  }
  if (refuseReadOnly()) return;
  s.blockModified = true;
  byte = static_cast<uint8_t>(ch);
  screen::putCell(c.charColumn, c.row, bar, byte);
  screen::putCell(c.hexColumn, c.row, bar, upperHex(byte >> 4));
  screen::putCell(c.hexColumn + 1, c.row, bar, upperHex(byte));
  ++s.cursor;
}

// The write-back before an insert or a delete. Bytes the user chose not to
// write are dropped from the block at once: a form left with Esc does not
// read the block again, and they must not be written by a later answer.
void writeBackBeforeChange() {
  EditorState& s = state();
  s.changesDropped = false;
  writeBackBlock();
  if (s.changesDropped) readBlockAt(setup::fileState().position);
}

// Runs a key that leaves the block or changes the file; true when the
// block is to be shown again.
bool runCommandKey(EditAction action, bool& end) {
  EditorState& s = state();
  switch (action) {
    case EditAction::Side: s.hexSide = !s.hexSide; return false;
    case EditAction::GoTo:
      writeBackBlock();
      viewer::goToPrompt();
      return true;
    case EditAction::SearchSetup:
      writeBackBlock();
      search::searchSetup(s.cursorRow);
      return true;
    case EditAction::FindNext:
      writeBackBlock();
      search::findNext();
      return true;
    case EditAction::CountOccurrences:
      writeBackBlock();
      search::countOccurrences();
      return true;
    case EditAction::Replace:
      writeBackBlock();
      search::searchSetup(s.cursorRow, true);
      return true;
    case EditAction::Done:
    case EditAction::ToBar: end = true; return true;
    case EditAction::Insert:
      writeBackBeforeChange();
      insertBlock();
      return false;
    case EditAction::Delete:
      writeBackBeforeChange();
      deleteBlock();
      return false;
    case EditAction::Undo:
    case EditAction::Redo:
      writeBackBeforeChange();
      undoKey(action == EditAction::Redo, true);
      return true;
    default: return false;
  }
}

}  // namespace

std::span<const EditKey> editKeymap() { return EDIT_KEYMAP; }

const EditKey* findEditKey(uint16_t scan) {
  for (const EditKey& k : EDIT_KEYMAP) {
    if (k.scan == scan) return &k;
  }
  return nullptr;
}

int hexDigit(uint16_t ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Divisions truncate toward zero, so PgUp from position 0 stays at 0.
bool moveCursor(EditAction action, EditPlace& p, int64_t size) {
  switch (action) {
    case EditAction::Home: p.cursor = 0; return true;
    case EditAction::Up: p.cursor -= ROW_BYTES; return true;
    case EditAction::PageUp:
      p.position = ((p.position - 1) / BLOCK_BYTES) * BLOCK_BYTES;
      p.cursor = 0;
      p.redisplay = true;
      return true;
    case EditAction::Left: --p.cursor; return true;
    case EditAction::Right: ++p.cursor; return true;
    case EditAction::End: p.cursor = BLOCK_BYTES - 1; return true;
    case EditAction::Down: p.cursor += ROW_BYTES; return true;
    case EditAction::PageDown:
      if (p.position < size - BLOCK_BYTES) {
        p.position = ((p.position + BLOCK_BYTES) / BLOCK_BYTES) * BLOCK_BYTES;
      }
      p.cursor = 0;
      p.redisplay = true;
      return true;
    case EditAction::LastByte:
      p.position = (size / BLOCK_BYTES) * BLOCK_BYTES;
      p.cursor = size - p.position - 1;
      p.redisplay = true;
      return true;
    case EditAction::Start:
      p.cursor = 0;
      p.position = 0;
      p.fromHere = true;
      p.redisplay = true;
      return true;
    default: return false;
  }
}

bool keepInFile(EditPlace& p, int64_t size, bool endAllowed) {
  bool beeped = false;
  // The last place the cursor may take, counted back from the file's end.
  const int64_t back = endAllowed ? 0 : 1;
  if (p.cursor < 0) {
    p.cursor += ROW_BYTES;
    p.position -= ROW_BYTES;
    p.redisplay = true;
  }
  if (p.cursor >= BLOCK_BYTES) {
    p.cursor -= ROW_BYTES;
    p.position = viewer::offsetPlus(p.position, ROW_BYTES);
    p.redisplay = true;
  }
  // Past the last byte (or past the end, where the cursor may stand there):
  // back onto it. An empty file has no byte to beep about; a position past
  // the end is pulled back below.
  if (size > 0 && p.position <= size && p.cursor > size - p.position - back) {
    beeped = true;
    p.cursor = size - p.position - back;
  }
  if (p.position > size) {
    p.position = (size / ROW_BYTES) * ROW_BYTES;
    p.redisplay = true;
  }
  if (p.position < 0) {
    p.position = 0;
    p.fromHere = true;
  }
  // The cursor always stands on a byte of the block and of the file: a
  // cursor left before the block (the position at the end of the file)
  // shows the last row, as the next key would.
  while (p.cursor < 0 && p.position >= ROW_BYTES) {
    p.cursor += ROW_BYTES;
    p.position -= ROW_BYTES;
    p.redisplay = true;
  }
  const int64_t last = std::clamp<int64_t>(size - p.position - back, 0, BLOCK_BYTES - 1);
  p.cursor = std::clamp<int64_t>(p.cursor, 0, last);
  return beeped;
}

int editCommand() {
  EditorState& s = state();
  setup::FileState& f = setup::fileState();
  int handedBack = 0;
  s.hexSide = true;
  // The window is closed on every way out; if it cannot be opened, Edit
  // runs without its frame.
  screen::WindowScope scope(viewer::viewWindow(), viewer::viewWindowTitle(),
                            viewer::VIEW_WINDOW_ITEMS);
  viewer::viewWindowOpened();
  screen::PleaseWaitOff pleaseWait;
  s.cursor = 0;
  s.nibble = 0;
  for (bool end = false; !end;) {
    viewer::drawPositionMarker();
    writeBackBlock();
    readBlockAt(f.position);
    for (bool redisplay = false; !redisplay;) {
      screen::setCursorShape(screen::CURSOR_BLOCK);
      const CursorCells cells = placeCursor();
      const uint8_t noted = screen::getAttr(cells.charColumn, cells.row);
      colourCursor(cells, entryBarColour());
      screen::moveCursor(s.hexSide ? cells.hexColumn + s.nibble : cells.charColumn, cells.row);
      screen::setHelpScreen(screen::HELP_SCREEN_EDIT);
      screen::showKeyHints(HINT_EDIT);
      const uint16_t ch = screen::readKey();
      const uint16_t scan = ch == KEY_NONE ? screen::keyRecord().scan : 0;
      colourCursor(cells, noted);
      const EditPlace before{s.cursor, f.position, false, false};
      EditPlace place = before;
      bool right = false;
      if (ch == KEY_NONE) {
        s.nibble = 0;
        if (const EditKey* key = findEditKey(scan)) {
          right = key->action == EditAction::Right;
          if (key->action == EditAction::ToBar) handedBack = scan * 256;
          if (!moveCursor(key->action, place, f.fileSize)) {
            place.redisplay = runCommandKey(key->action, end);
            // The command may have moved the position or changed the file.
            place.cursor = s.cursor;
            place.position = f.position;
          }
        }
      } else {
        typeCharacter(ch, cells);
        place.cursor = s.cursor;
      }
      // Right moves onto the place after the last byte, and a key that
      // moves nothing leaves the cursor there; every other move stops on
      // the last byte.
      const bool moved = place.cursor != before.cursor || place.position != before.position;
      const bool endAllowed = !moved || (right && place.position == before.position &&
                                         place.cursor == before.cursor + 1);
      if (keepInFile(place, f.fileSize, endAllowed)) screen::beep();
      if (place.fromHere) viewer::setSearchFromHere();
      s.cursor = static_cast<int>(place.cursor);
      f.position = place.position;
      redisplay = place.redisplay;
    }
  }
  writeBackBlock();
  scope.close();
  screen::setCursorShape(screen::CURSOR_UNDERLINE);
  return handedBack;
}

}  // namespace tavo::editor

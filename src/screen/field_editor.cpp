#include "screen/field_editor.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "screen/messages.h"
#include "screen/scopes.h"
#include "screen/screen.h"
#include "terminal/host.h"
#include "terminal/keys.h"

namespace tavo::screen {

namespace {

constexpr int LAST_FIELD_COLUMN = 78;
// The field and its marker cell end at this column at the latest.
constexpr int LAST_MARKER_COLUMN = 79;

using terminal::KEY_BACKSPACE;
using terminal::KEY_ENTER;
using terminal::KEY_ESC;
constexpr uint8_t MARKER_SCROLLS = '+';

// No key has ended the edit yet.
constexpr int16_t FIELD_GOING_ON = -1;

// The visible columns of a field at a clamped column: the requested width
// when it is below the maximum length (0 or less: the rest of the line),
// else the maximum length as far as the line allows. It is always kept to
// the line, so that the marker cell stays at or before column 79, and at
// least one column wide, so that the cursor has a cell.
int visibleWidth(int column, int width, int maxLength) {
  int room = LAST_MARKER_COLUMN - column;
  int visible;
  if (width < maxLength) {
    visible = width > 0 ? width : room;
  } else {
    visible = room > maxLength ? maxLength : room;
  }
  return std::clamp(visible, 1, room);
}

// The working state of one edit, alive for one call of editField.
struct FieldEdit {
  int column = 1;
  int row = 1;
  int width = 1;  // visible columns
  int maxLength = 0;
  uint8_t attribute = 0;
  uint8_t* buffer = nullptr;
  int length = 0;
  int cursor = 0;  // index in the text
  int view = 0;    // index of the text shown in the first visible column
  bool insert = false;
  bool redraw = true;

  // Shows the buffer from the view offset, one character per visible cell,
  // in the cells' own attributes. Cells past the buffer stay blank.
  void drawVisible() const {
    for (int i = 0; i < width; ++i) {
      int index = view + i;
      putChar(column + i, row, index < maxLength ? buffer[index] : ' ');
    }
  }

  void clear() {
    std::memset(buffer, FIELD_FILLER, static_cast<size_t>(maxLength));
    length = 0;
    cursor = 0;
    view = 0;
    redraw = true;
  }

  // Insert mode: the text from the cursor on moves one place right; a full
  // field takes no more characters.
  void insertChar(uint8_t ch) {
    if (length >= maxLength) return;
    std::memmove(buffer + cursor + 1, buffer + cursor, static_cast<size_t>(length - cursor));
    buffer[cursor] = ch;
    ++length;
    ++cursor;
    redraw = true;
  }

  // Overwrite mode: the character goes at once into the buffer and into the
  // cell under the cursor, so no redraw is needed.
  void overwriteChar(uint8_t ch) {
    if (cursor >= maxLength) return;
    putChar(column + cursor - view, row, ch);
    buffer[cursor] = ch;
    ++cursor;
    length = std::max(length, cursor);
  }

  void deleteUnderCursor() {
    if (cursor >= length) return;
    std::memmove(buffer + cursor, buffer + cursor + 1, static_cast<size_t>(length - cursor - 1));
    buffer[length - 1] = FIELD_FILLER;
    --length;
    redraw = true;
  }

  void deleteBeforeCursor() {
    if (cursor <= 0) return;
    std::memmove(buffer + cursor - 1, buffer + cursor, static_cast<size_t>(maxLength - cursor));
    buffer[maxLength - 1] = FIELD_FILLER;
    --length;
    --cursor;
    redraw = true;
  }

  // Acts on one key read; returns the result when the key ends the edit.
  int16_t handleKey(uint16_t ch, uint16_t scan) {
    if (ch == KEY_ENTER) return FIELD_ACCEPTED;
    if (ch == KEY_ESC) return FIELD_ESCAPED;
    if (ch == KEY_BACKSPACE) {
      deleteBeforeCursor();
      return FIELD_GOING_ON;
    }
    if (ch >= 0x20 && ch <= 0xFF) {
      if (insert) {
        insertChar(static_cast<uint8_t>(ch));
      } else {
        overwriteChar(static_cast<uint8_t>(ch));
      }
      return FIELD_GOING_ON;
    }
    if (ch != 0) return FIELD_GOING_ON;

    if (scan >= terminal::SCAN_F1 && scan <= terminal::SCAN_F10) {
      return static_cast<int16_t>(scan - terminal::SCAN_F1 + 1);
    }
    switch (scan) {
      case terminal::SCAN_UP: return FIELD_UP;
      case terminal::SCAN_DOWN: return FIELD_DOWN;
      case terminal::SCAN_HOME: cursor = 0; break;
      case terminal::SCAN_END: cursor = length; break;
      case terminal::SCAN_LEFT: cursor = std::max(cursor - 1, 0); break;
      case terminal::SCAN_RIGHT: cursor = std::min(cursor + 1, length); break;
      case terminal::SCAN_INS: insert = !insert; break;
      case terminal::SCAN_DEL: deleteUnderCursor(); break;
      case terminal::SCAN_CTRL_END:
      case terminal::SCAN_CTRL_HOME: clear(); break;
      case terminal::SCAN_CTRL_INS:
        // A free position holds only the filler, which must never become
        // part of the text, so there is nothing to copy there.
        insert = true;
        if (cursor < length) insertChar(buffer[cursor]);
        break;
      default: break;
    }
    return FIELD_GOING_ON;
  }

  // Keeps the cursor on a position of the text and inside the visible part.
  void keepCursorInView() {
    cursor = std::clamp(cursor, 0, std::max(maxLength - 1, 0));
    if (cursor < view) {
      view = cursor;
      redraw = true;
    } else if (cursor - view + 1 >= width) {
      view = cursor - width + 1;
      redraw = true;
    }
  }
};

}  // namespace

int16_t editField(EntryField field, char* text) {
  PleaseWaitScope pleaseWait;
  const int entryColumn = cursorColumn();
  const int entryRow = cursorRow();

  FieldEdit e;
  e.column = std::clamp<int>(field.column, 1, LAST_FIELD_COLUMN);
  e.row = std::clamp<int>(field.row, 1, terminal::SCREEN_ROWS);
  e.maxLength = std::max<int>(field.maxLength, 0);
  e.attribute = field.attribute;
  e.buffer = reinterpret_cast<uint8_t*>(text);
  e.width = visibleWidth(e.column, field.width, e.maxLength);
  setCursorShape(CURSOR_UNDERLINE);

  // With keep 0 only the marker cell is saved, since the field goes on
  // showing the text; with keep set, the whole field and the marker are.
  const int markerColumn = e.column + e.width;
  const int firstSaved = field.keep == 0 ? markerColumn : e.column;
  std::vector<terminal::Cell> saved;
  for (int c = firstSaved; c <= markerColumn; ++c)
    saved.push_back({getChar(c, e.row), getAttr(c, e.row)});

  // A text without a terminator within the field's room is cut to the
  // maximum length, so that nothing past the buffer is ever read.
  e.length = static_cast<int>(strnlen(text, static_cast<size_t>(e.maxLength)));
  const std::string entryText(text, static_cast<size_t>(e.length));

  for (int i = 0; i < e.width; ++i) putCell(e.column + i, e.row, e.attribute, ' ');
  if (e.maxLength > e.width) putCell(markerColumn, e.row, e.attribute, MARKER_SCROLLS);

  std::memset(e.buffer + e.length, FIELD_FILLER, static_cast<size_t>(e.maxLength - e.length));
  e.buffer[e.maxLength] = 0;

  int16_t result = FIELD_GOING_ON;
  while (result == FIELD_GOING_ON) {
    if (e.redraw) {
      e.drawVisible();
      e.redraw = false;
    }
    moveCursor(e.column + e.cursor - e.view, e.row);
    setCursorShape(e.insert ? CURSOR_BLOCK : CURSOR_UNDERLINE);
    uint16_t ch = readKey();
    result = e.handleKey(ch, ch == 0 ? keyRecord().scan : 0);
    if (result == FIELD_GOING_ON) e.keepCursorInView();
  }

  if (result == FIELD_ESCAPED) {
    std::memcpy(e.buffer, entryText.data(), entryText.size());
    e.length = static_cast<int>(entryText.size());
    std::memset(e.buffer + e.length, FIELD_FILLER, static_cast<size_t>(e.maxLength - e.length));
    e.view = 0;
    e.drawVisible();
  }

  for (int c = firstSaved; c <= markerColumn; ++c) {
    const terminal::Cell& cell = saved[static_cast<size_t>(c - firstSaved)];
    putChar(c, e.row, cell.ch);
    putAttrRaw(c, e.row, cell.attr);
  }
  // The free positions left on the screen turn into blanks. Only the field
  // itself is touched: a put-back screen and the cells beyond the field are
  // not the editor's, and a typed "·" is text, not a free position.
  if (field.keep == 0) {
    for (int i = 0; i < e.width; ++i) {
      if (e.view + i >= e.length) putChar(e.column + i, e.row, ' ');
    }
  }

  std::memset(e.buffer + e.length, 0, static_cast<size_t>(e.maxLength - e.length) + 1);
  moveCursor(entryColumn, entryRow);
  setCursorShape(CURSOR_HIDDEN);
  return result;
}

}  // namespace tavo::screen

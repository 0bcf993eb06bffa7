/*
 * Reads and writes cells of the host's screen memory, with columns and rows counted from 1, and
 * keeps the display facts in state(). Writes go through putChar and putAttr down to cellAt;
 * putAttr converts the colour first when displayType is DISPLAY_MONO, so the type must be set
 * before drawing. Shadows and background fills are built on these writers. The blink setting is
 * held both in state() and in the host's screen, and the two change together.
 */
#include "screen/screen.h"

#include "screen/state.h"
#include "terminal/host.h"

namespace tavo::screen {

namespace {

// The cell at (column, row), or nullptr outside the screen memory. The
// callers never pass such coordinates; writes there are dropped rather than
// landing outside the array.
terminal::Cell* cellAt(int column, int row) {
  // Column 1 of row 2 gives index 80, and column 80 of row 25 gives 1999, the last cell.
  int index = (row - 1) * terminal::SCREEN_COLUMNS + (column - 1);
  if (index < 0 || index >= terminal::SCREEN_CELLS) return nullptr;
  return &terminal::host().screen().cells[index];
}

}  // namespace

uint8_t getChar(int column, int row) {
  const terminal::Cell* c = cellAt(column, row);
  return c ? c->ch : 0;
}

uint8_t getAttr(int column, int row) {
  const terminal::Cell* c = cellAt(column, row);
  return c ? c->attr : 0;
}

void putChar(int column, int row, uint8_t ch) {
  if (terminal::Cell* c = cellAt(column, row)) c->ch = ch;
}

// Takes the attribute as it stands, for putting back saved cells whose attributes were converted
// when first written.
void putAttrRaw(int column, int row, uint8_t attr) {
  if (terminal::Cell* c = cellAt(column, row)) c->attr = attr;
}

void putAttr(int column, int row, uint8_t attr) {
  putAttrRaw(column, row, state().displayType == DISPLAY_MONO ? monoAttr(attr) : attr);
}

void putCell(int column, int row, uint8_t attr, uint8_t ch) {
  putChar(column, row, ch);
  putAttr(column, row, attr);
}

void putText(int column, int row, std::string_view text) {
  for (char ch : text) {
    if (ch == '\0') break;
    putChar(column++, row, static_cast<uint8_t>(ch));
  }
}

// Writes zero bytes like any others, where putText stops at the first one.
void putChars(int column, int row, const uint8_t* buffer, int count) {
  for (int i = 0; i < count; ++i) putChar(column + i, row, buffer[i]);
}

// Black or white on black or white only loses bit 7. In other pairs bit 40h chooses a light or
// black background: 4Bh gives 70h, 1Fh gives 0Fh. A converted value converts to itself, so a
// second pass in putAttr changes nothing.
uint8_t monoAttr(uint8_t attr) {
  int f = attr & 0x07;
  int b = attr & 0x70;
  if ((f == 0 || f == 7) && (b == 0 || b == 0x70)) return attr & 0x7F;
  if (attr & 0x40) return (attr & 0x08) ? 0x70 : 0x78;
  return (attr & 0x08) ? 0x0F : 0x07;
}

// The result is on black: 1Fh becomes 01h, 0Fh becomes 07h and 07h becomes 08h.
uint8_t shadowAttr(uint8_t attr) {
  if (attr > 0x0F) return (attr >> 4) & 0x0F;
  if (attr & 0x08) return attr & 0x07;
  return 0x08;
}

void shadowCell(int column, int row) { putAttr(column, row, shadowAttr(getAttr(column, row))); }

void fillBackground(int firstRow, int lastRow, int firstColumn, int lastColumn) {
  const ScreenState& s = state();
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = firstColumn; column <= lastColumn; ++column) {
      putCell(column, row, s.backgroundAttr, s.backgroundChar);
    }
  }
}

void fillDesktop(int firstRow, int lastRow) { fillBackground(firstRow, lastRow, 2, 78); }

void setCursorShape(int kind) {
  if (kind < CURSOR_HIDDEN || kind > CURSOR_BLOCK) return;
  ScreenState& s = state();
  bool mono = s.displayType == DISPLAY_MONO;
  static constexpr uint16_t COLOR_SHAPES[3] = {0x2000, 0x0607, 0x0007};
  static constexpr uint16_t MONO_SHAPES[3] = {0x2000, 0x0B0C, 0x000C};
  s.cursorShapeValue = mono ? MONO_SHAPES[kind] : COLOR_SHAPES[kind];
  terminal::host().screen().cursorShape = kind;
}

void setBlink() {
  state().blink = true;
  terminal::host().screen().blink = true;
}

void setBrightBackgrounds() {
  state().blink = false;
  terminal::host().screen().blink = false;
}

void setColorMask(uint8_t mask) { state().colorMask = mask; }

// Replaces a type given earlier to setDisplayType.
void detectDisplay() { state().displayType = terminal::host().detectDisplay(); }

void prepareScreenForExit() {
  moveCursor(1, 24);
  setCursorShape(CURSOR_UNDERLINE);
  if (state().displayType > 3) {
    // Bit 7 is cleared before blinking is turned on; otherwise cells with a bright background
    // would start to blink. 9Fh is left as 1Fh.
    for (int row = 1; row <= terminal::SCREEN_ROWS; ++row) {
      for (int column = 1; column <= terminal::SCREEN_COLUMNS; ++column) {
        putAttr(column, row, getAttr(column, row) & 0x7F);
      }
    }
    setBlink();
  }
}

void moveCursor(int column, int row) {
  terminal::ScreenMemory& m = terminal::host().screen();
  m.cursorColumn = column;
  m.cursorRow = row;
}

int cursorColumn() { return terminal::host().screen().cursorColumn; }
int cursorRow() { return terminal::host().screen().cursorRow; }

int displayType() { return state().displayType; }
void setDisplayType(int type) { state().displayType = type; }
uint8_t colorMask() { return state().colorMask; }
bool blinkState() { return state().blink; }
uint8_t backgroundChar() { return state().backgroundChar; }
uint8_t backgroundAttr() { return state().backgroundAttr; }

void setBackground(uint8_t ch, uint8_t attr) {
  state().backgroundChar = ch;
  state().backgroundAttr = attr;
}

uint16_t cursorShapeValue() { return state().cursorShapeValue; }

}  // namespace tavo::screen

// Screen output primitives: characters and attributes written straight into
// the cells of the 80 x 25 screen memory, and the facts about the display
// (type, monochrome rule, shadows, cursor shapes, blink, colour mask).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/module.h"
#include "terminal/host.h"

namespace tavo::screen {

inline constexpr int DISPLAY_MONO = 0;
inline constexpr int DISPLAY_COLOR = 3;
inline constexpr int DISPLAY_EGA = 15;

uint8_t getChar(int column, int row);
uint8_t getAttr(int column, int row);
void putChar(int column, int row, uint8_t ch);
void putAttrRaw(int column, int row, uint8_t attr);
// Writes the attribute, through monoAttr on a monochrome display.
void putAttr(int column, int row, uint8_t attr);
void putCell(int column, int row, uint8_t attr, uint8_t ch);
// Writes the characters into consecutive cells; attributes stay.
void putText(int column, int row, std::string_view text);
void putChars(int column, int row, const uint8_t* buffer, int count);
void shadowCell(int column, int row);
uint8_t monoAttr(uint8_t attr);
uint8_t shadowAttr(uint8_t attr);
void fillBackground(int firstRow, int lastRow, int firstColumn, int lastColumn);
void fillDesktop(int firstRow, int lastRow);
// The cursor shapes setCursorShape takes.
using terminal::CURSOR_BLOCK;
using terminal::CURSOR_HIDDEN;
using terminal::CURSOR_UNDERLINE;
// CURSOR_HIDDEN, CURSOR_UNDERLINE or CURSOR_BLOCK; other kinds do nothing.
void setCursorShape(int kind);
void setBlink();
void setBrightBackgrounds();
void setColorMask(uint8_t mask);
void detectDisplay();
void prepareScreenForExit();

// The console cursor.
void moveCursor(int column, int row);
int cursorColumn();
int cursorRow();

int displayType();
void setDisplayType(int type);
uint8_t colorMask();
bool blinkState();
// The pair that fillBackground writes.
uint8_t backgroundChar();
uint8_t backgroundAttr();
void setBackground(uint8_t ch, uint8_t attr);

// The cursor-shape value (start and end scan lines) last set, as the PC
// would hold it: 2000h hidden, 0607h/0B0Ch underline, 0007h/000Ch block.
uint16_t cursorShapeValue();

// The screen kit's state as the program object holds it.
struct ScreenState;
using ScreenModule = base::ModuleState<ScreenState>;

}  // namespace tavo::screen

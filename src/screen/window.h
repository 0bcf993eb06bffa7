// The window and menu engine: every framed window, menu, pick list and
// message box is a MenuWindow handled by the single entry windowOp.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "terminal/host.h"

namespace tavo::screen {

inline constexpr int MW_SET_DISPLAY = 0;  // and below: the negated mask
inline constexpr int MW_OPEN = 1;
inline constexpr int MW_LAYOUT = 3;
inline constexpr int MW_RUN = 20;
inline constexpr int MW_RUN_PICK = 21;
inline constexpr int MW_SHOW_CURRENT = 22;
inline constexpr int MW_RUN_BROWSE = 23;
inline constexpr int MW_HIDE_CURRENT = 24;
inline constexpr int MW_RUN_PULLDOWN = 25;
inline constexpr int MW_RUN_BAR = 26;
inline constexpr int MW_CLOSE = 30;
inline constexpr int MW_CLOSE_KEEP = 31;
inline constexpr int MW_ORDER_ROWS = 101;
inline constexpr int MW_ORDER_COLUMNS = 102;

// A colour-scheme selector for fillColor: 100h + entry.
inline constexpr uint16_t SCHEME_SELECTOR = 0x100;
inline constexpr int SCHEME_ENTRIES = 8;
using ColourScheme = std::array<uint8_t, SCHEME_ENTRIES>;

// What the run operations return. MW_CHOSEN: an item was chosen (current
// set) or ESC pressed (current 0). F2-F10 give 2-10, then PgUp, PgDn, Ins
// and Del. MW_RUN_PULLDOWN and MW_RUN_BAR also hand back other keys: a
// character as itself, a scan code times 256.
inline constexpr int16_t MW_CHOSEN = 0;
inline constexpr int16_t MW_KEY_F2 = 2;
inline constexpr int16_t MW_KEY_F10 = 10;
inline constexpr int16_t MW_KEY_PGUP = 13;
inline constexpr int16_t MW_KEY_PGDN = 14;
inline constexpr int16_t MW_KEY_INS = 15;
inline constexpr int16_t MW_KEY_DEL = 16;
// MW_RUN_PICK: a character whose next name is on another page of the list
// (MenuWindow::startsElsewhere); the key record holds it.
inline constexpr int16_t MW_KEY_OTHER_PAGE = 17;

// The result for function key n (2-10).
constexpr int16_t functionKeyResult(int n) { return static_cast<int16_t>(n); }
// The function key number (2-10) of a result, or 0.
constexpr int resultFunctionKey(uint16_t r) { return r >= MW_KEY_F2 && r <= MW_KEY_F10 ? r : 0; }
// A handed-back key as the result carries it, and the parts of a result.
constexpr uint16_t handBackChar(uint16_t ch) { return ch; }
constexpr uint16_t handBackScan(uint16_t scan) { return static_cast<uint16_t>(scan * 256); }
// The character of a handed-back result (0 when it holds a scan code).
constexpr uint16_t handedBackChar(uint16_t r) { return r & 0xFF; }
// The scan code of a handed-back result (0 when it holds a character).
constexpr uint16_t handedBackScan(uint16_t r) { return r >> 8; }

// Window styles. Below MW_UNFRAMED a style is a border, a row of the
// border table (0 blank, 1 single lines, 2 double rules with single sides,
// 3 double lines, 4-9 the program's own glyphs), plus MW_SHADOWED for a
// shadow. At MW_UNFRAMED there is no frame: the first style has a shadow,
// the next none.
inline constexpr int16_t MW_SHADOWED = 10;
inline constexpr int16_t MW_UNFRAMED = 20;
inline constexpr int16_t MW_STYLE_SINGLE = 1;
inline constexpr int16_t MW_STYLE_DOUBLE_RULES = 2;
inline constexpr int16_t MW_STYLE_DOUBLE = 3;
inline constexpr int16_t MW_STYLE_SINGLE_SHADOW = MW_SHADOWED + MW_STYLE_SINGLE;
inline constexpr int16_t MW_STYLE_DOUBLE_RULES_SHADOW = MW_SHADOWED + MW_STYLE_DOUBLE_RULES;
inline constexpr int16_t MW_STYLE_DOUBLE_SHADOW = MW_SHADOWED + MW_STYLE_DOUBLE;
inline constexpr int16_t MW_STYLE_UNFRAMED_SHADOW = MW_UNFRAMED;
inline constexpr int16_t MW_STYLE_UNFRAMED = MW_UNFRAMED + 1;

struct MenuWindow {
  int16_t style = 0;
  int16_t left = 1;
  int16_t top = 1;
  int16_t rows = 1;
  int16_t frameColor = 0;
  uint16_t fillColor = 0;
  int16_t itemColor = 0;
  int16_t barColor = 0;
  int16_t frame = 0;
  int16_t width = 0;
  int16_t itemCount = 0;
  int16_t itemWidth = 0;
  std::vector<terminal::Cell> saveBuffer;  // empty while closed
  bool isOpen = false;
  int16_t current = 0;
  int16_t lastCurrent = 0;
  int16_t savedColumn = 0;
  int16_t savedRow = 0;
  uint8_t savedAttr = 0;
  // Called by a run each time it has highlighted an item (the pick list
  // shows a long name whole); empty for most windows.
  std::function<void(const MenuWindow&)> onHighlight;
  // A pick list that is one page of a longer list: whether a name on
  // another page starts with the character, in either case. A character
  // with no name after the highlighted one on this page is then handed
  // back (MW_KEY_OTHER_PAGE) for the list to turn to that name.
  std::function<bool(uint16_t)> startsElsewhere;
};

// For tests: the next `count` windows opened find no memory for their
// save buffer.
void failWindowSaveBuffers(int count);

int16_t windowOp(int op, MenuWindow& window, std::string_view title = {},
                 std::string_view items = {});

// The screen position of item n (1-based) of a measured window.
void itemPosition(const MenuWindow& window, int n, int& column, int& row);

// The cells inside a measured window's frame.
struct Interior {
  int left;
  int top;
  int width;
  int rows;
  int right() const { return left + width - 1; }
  int bottom() const { return top + rows - 1; }
};
Interior interior(const MenuWindow& window);
// The row of the frame's bottom edge, and the column of its right edge.
int frameBottom(const MenuWindow& window);
int frameRight(const MenuWindow& window);

inline constexpr int HOT_KEY_ITEMS = 98;

// The hot keys of the window being run, built from its items' first
// capital letter or digit; any window opened or closed makes it invalid.
struct HotKeyTable {
  bool valid = false;
  std::array<uint8_t, HOT_KEY_ITEMS + 1> character{};
  std::array<uint8_t, HOT_KEY_ITEMS + 1> position{};  // 0: no hot key
  // Each item's first character after its leading blanks (0: none), which
  // a letter typed in a pick list jumps to.
  std::array<uint8_t, HOT_KEY_ITEMS + 1> first{};
};

// One key's effect on a running window, decided without drawing: whether
// the run ends and with which result, the current item after the key, and
// whether that item is shown highlighted.
struct RunStep {
  bool done = false;
  int16_t result = MW_CHOSEN;
  int16_t current = 0;
  bool highlight = true;
};
RunStep runStep(int op, const MenuWindow& window, const HotKeyTable& hotKeys, bool columnOrder,
                terminal::Key key);

// Shows a message on the engine's row-12 error line and waits for a key.
void showErrorLine(std::string_view message);

// The console's normal text attribute (recorded and restored by windows).
uint8_t textAttr();
void setTextAttr(uint8_t attr);

// The colour scheme that windows with a selector take their colours from.
void installColourScheme(const ColourScheme& scheme);
void setColourSchemeEntry(int entry, uint8_t colour);
const ColourScheme& colourScheme();

}  // namespace tavo::screen

/*
 * Lays out, draws and runs boxes of menu items in the screen memory. windowOp picks the operation:
 * opening resolves the colours, measures the box, saves the cells beneath and draws; running reads
 * keys, lets runStep decide their effect and moves the highlight; closing puts the saved cells
 * back. Items come as one string in which a "~" ends each item. The hot-key table and the item
 * order are shared through state(), so a run rebuilds the table after another window has opened or
 * closed. Overlapping windows must be closed in the reverse order of opening.
 */
#include "screen/window.h"

#include <algorithm>
#include <new>

#include "screen/messages.h"
#include "screen/scopes.h"
#include "screen/screen.h"
#include "screen/state.h"
#include "terminal/keys.h"

namespace tavo::screen {

namespace {

// Border characters: top-left, top-right, bottom-left, bottom-right,
// horizontal, vertical.
constexpr uint8_t BORDERS[10][6] = {
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20}, {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3},
    {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3}, {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA},
    {0x80, 0x81, 0x83, 0x82, 0x84, 0x85}, {0x86, 0x87, 0x89, 0x88, 0x8A, 0x8B},
    {0x8C, 0x8D, 0x8F, 0x8E, 0x90, 0x91}, {0x92, 0x93, 0x95, 0x94, 0x96, 0x97},
    {0x98, 0x99, 0x9B, 0x9A, 0x9C, 0x9D}, {0x9E, 0x9F, 0xA1, 0xA0, 0xA2, 0xA3},
};

constexpr std::string_view MSG_TOO_WIDE = "Menu too wide for the screen";
constexpr std::string_view MSG_NO_MEMORY = "Menu buffer overflow - menu ingored";
constexpr std::string_view MSG_CANNOT_CLOSE = "Cannot close this window";
// Two hard spaces, two blanks, "═►PRESS ANY KEY TO CONTINUE".
constexpr std::string_view MSG_PRESS_ANY_KEY = "\xFF\xFF  \xCD\x10PRESS ANY KEY TO CONTINUE";

// showErrorLine saves columns 5 to 75 and writes from column 6. The prompt takes 31 characters, so
// a message may have 39 before the text runs past the saved columns.
constexpr int ERROR_ROW = 12;
constexpr int ERROR_FIRST = 5;
constexpr int ERROR_LAST = 75;

uint8_t lo(int16_t v) { return static_cast<uint8_t>(v & 0xFF); }

// Turns a scheme selector into four real colours, then fits them to the display. The selector in
// fillColor is overwritten, so a window opened again keeps its colours unless the caller sets the
// selector anew.
void resolveColours(MenuWindow& w) {
  ScreenState& s = state();
  if (w.fillColor > 255) {
    uint8_t c = s.colourScheme[w.fillColor & 7];
    // Entry value 17h gives frame 1Fh, items 17h and bar 71h. With 9Fh the frame would equal the
    // items, so the items become 97h.
    w.frameColor = (c & 0xF0) == 0xF0 ? 0xF0 : ((c & 0xF0) | 0x0F);
    w.itemColor = c == w.frameColor ? (c ^ 0x08) : c;
    w.fillColor = static_cast<uint16_t>(w.itemColor);
    w.barColor = static_cast<uint8_t>((c << 4) | (c >> 4));
  }
  if (w.frameColor == 0) {
    w.frameColor = 0x7F;
    w.itemColor = 0x70;
    w.fillColor = 0x70;
    w.barColor = 0x0F;
  }
  if (s.displayType == DISPLAY_MONO) {
    w.frameColor = monoAttr(lo(w.frameColor));
    w.fillColor = monoAttr(static_cast<uint8_t>(w.fillColor & 0xFF));
    w.itemColor = monoAttr(lo(w.itemColor));
    w.barColor = monoAttr(lo(w.barColor));
    // On a light background the bar is bright on black, to stand out from the items.
    if (w.itemColor & 0x70) w.barColor = 0x0F;
  }
  if (!s.blink && s.displayType < 4) {
    w.frameColor &= 0x7F;
    w.fillColor &= 0x7F;
    w.itemColor &= 0x7F;
    w.barColor &= 0x7F;
  }
  w.frameColor &= s.colorMask;
  w.fillColor &= s.colorMask;
  w.itemColor &= s.colorMask;
  w.barColor &= s.colorMask;
}

// Measures and places the window; returns 0, or 2 when it is too wide.
int16_t measure(MenuWindow& w, std::string_view title, std::string_view items) {
  int count = 0;
  int longest = 0;
  int run = 0;
  for (char c : items) {
    if (c == '~') {
      ++count;
      longest = std::max(longest, run);
      run = 0;
    } else {
      ++run;
    }
  }
  w.itemCount = static_cast<int16_t>(count);
  w.itemWidth = static_cast<int16_t>(longest);
  // Styles 0 to 19 give 1, and 20 and 21 give 0; the result is a factor wherever the frame takes
  // up cells.
  w.frame = static_cast<int16_t>(1 - w.style / MW_UNFRAMED);
  int rows = std::max<int>(w.rows, 1);
  int columns = (w.itemCount - 1) / rows + 1;
  // Three items of 4 characters in one row take 3 * 5 - 1 = 14 columns, the last needing no gap.
  // The title's length plus 2 leaves an edge character on both sides of it.
  w.width = static_cast<int16_t>(
      std::max<int>(columns * (w.itemWidth + 1) - 1, static_cast<int>(title.size()) + 2));
  int f3 = 3 * w.frame;
  if (w.width + f3 > 80) {
    showErrorLine(MSG_TOO_WIDE);
    return 2;
  }
  // Moved left or up to fit, but never off the screen's first column or row:
  // a box of the full 80 columns then starts at column 1.
  if (w.left + w.width + f3 - 1 > 80) w.left = static_cast<int16_t>(std::max(1, 79 - w.width - f3));
  // With top 20, 8 rows and a frame, the box would end on row 30; top becomes 15 and it ends on
  // row 25.
  if (w.top + w.rows + f3 - 1 > 25) w.top = static_cast<int16_t>(std::max(1, 26 - w.rows - f3));
  return 0;
}

// The 1 is added because the last item has no gap: width 14 and items of 4 give 15 / 5 = 3. A long
// title widens the window, and more items may then stand in a row than measure counted.
int perRow(const MenuWindow& w) { return std::max(1, (w.width + 1) / (w.itemWidth + 1)); }

int boxWidth(const MenuWindow& w) { return w.width + 3 * w.frame; }
int boxHeight(const MenuWindow& w) { return w.rows + 3 * w.frame; }

int borderStyle(const MenuWindow& w) {
  int b = w.style >= MW_SHADOWED ? w.style - MW_SHADOWED : w.style;
  b = std::clamp(b, 0, 9);
  // Display types up to 6 get line characters instead of the program's own glyphs: 4 and 7 become
  // 1, 5 and 8 become 2, 6 and 9 become 3.
  if (state().displayType <= 6 && b >= 1) b -= 3 * ((b - 1) / 3);
  return b;
}

void drawFrame(const MenuWindow& w, std::string_view title) {
  const uint8_t* b = BORDERS[borderStyle(w)];
  uint8_t attr = lo(w.frameColor);
  int right = w.left + w.width + 1;
  int bottom = w.top + w.rows + 1;
  putCell(w.left, w.top, attr, b[0]);
  putCell(right, w.top, attr, b[1]);
  putCell(w.left, bottom, attr, b[2]);
  putCell(right, bottom, attr, b[3]);
  for (int c = w.left + 1; c <= w.left + w.width; ++c) {
    putCell(c, w.top, attr, b[4]);
    putCell(c, bottom, attr, b[4]);
  }
  for (int r = w.top + 1; r <= w.top + w.rows; ++r) {
    putCell(w.left, r, attr, b[5]);
    putCell(right, r, attr, b[5]);
  }
  int c = w.left + 2;
  for (char ch : title) putCell(c++, w.top, attr, static_cast<uint8_t>(ch));
}

// The corner cell belongs to the bottom row and not to the side column, because shadowing a cell
// twice would change it again: 1Fh to 01h, then to 08h.
void drawShadow(const MenuWindow& w) {
  int f = w.frame;
  int column = w.left + w.width + 2 * f;
  for (int r = w.top + 1; r <= w.top + w.rows + 2 * f - 1; ++r) shadowCell(column, r);
  int row = w.top + w.rows + 2 * f;
  for (int c = w.left + 1; c <= w.left + w.width + 2 * f; ++c) shadowCell(c, row);
}

// Text after the last "~" is no item and is not drawn.
void drawItems(const MenuWindow& w, std::string_view items) {
  size_t last = items.find_last_of('~');
  items = last == std::string_view::npos ? std::string_view{} : items.substr(0, last + 1);
  int n = 1;
  int column = 0;
  int row = 0;
  itemPosition(w, n, column, row);
  for (char ch : items) {
    if (ch == '~') {
      ++n;
      itemPosition(w, n, column, row);
    } else {
      putCell(column++, row, lo(w.itemColor), static_cast<uint8_t>(ch));
    }
  }
}

// Returns 0, 2 when too wide or 3 when there is no memory. On failure no part of the window has
// been drawn and isOpen is unchanged.
int16_t openWindow(MenuWindow& w, std::string_view title, std::string_view items) {
  resolveColours(w);
  if (int16_t r = measure(w, title, items); r != 0) return r;
  ScreenState& s = state();
  size_t cells = static_cast<size_t>(boxWidth(w)) * static_cast<size_t>(boxHeight(w));
  try {
    if (s.saveBufferFaults > 0) {
      --s.saveBufferFaults;
      throw std::bad_alloc();
    }
    w.saveBuffer.assign(std::max<size_t>(cells, 1), terminal::Cell{});
  } catch (const std::bad_alloc&) {
    w.saveBuffer.clear();
    showErrorLine(MSG_NO_MEMORY);
    return 3;
  }
  w.savedColumn = static_cast<int16_t>(cursorColumn());
  w.savedRow = static_cast<int16_t>(cursorRow());
  w.savedAttr = s.textAttr;
  // Must come before the drawing, or the window would save itself. closeWindow reads the cells
  // back in this same order.
  size_t i = 0;
  for (int r = w.top; r < w.top + boxHeight(w); ++r) {
    for (int c = w.left; c < w.left + boxWidth(w); ++c) {
      w.saveBuffer[i++] = {getChar(c, r), getAttr(c, r)};
    }
  }
  w.isOpen = true;
  if (w.style < MW_UNFRAMED) drawFrame(w, title);
  if (w.style >= MW_SHADOWED && w.style <= MW_STYLE_UNFRAMED_SHADOW) drawShadow(w);
  for (int r = w.top + w.frame; r < w.top + w.frame + w.rows; ++r) {
    for (int c = w.left + w.frame; c < w.left + w.frame + w.width; ++c) {
      putCell(c, r, static_cast<uint8_t>(w.fillColor & 0xFF), ' ');
    }
  }
  drawItems(w, items);
  w.current = 0;
  s.hotKeys.valid = false;
  // closeWindow puts back the cursor's place but not its shape.
  setCursorShape(CURSOR_HIDDEN);
  return 0;
}

// A window that is not open is reported by current -1; the return value is 0 either way. Without
// restore the picture stays, though cursor position and text attribute are still put back.
int16_t closeWindow(MenuWindow& w, bool restore) {
  ScreenState& s = state();
  if (!w.isOpen) {
    showErrorLine(MSG_CANNOT_CLOSE);
    w.current = -1;
    return 0;
  }
  if (restore) {
    size_t i = 0;
    for (int r = w.top; r < w.top + boxHeight(w); ++r) {
      for (int c = w.left; c < w.left + boxWidth(w); ++c) {
        const terminal::Cell& cell = w.saveBuffer[i++];
        putChar(c, r, cell.ch);
        putAttrRaw(c, r, cell.attr);
      }
    }
  }
  w.saveBuffer.clear();
  w.saveBuffer.shrink_to_fit();
  w.isOpen = false;
  s.hotKeys.valid = false;
  moveCursor(w.savedColumn, w.savedRow);
  s.textAttr = w.savedAttr;
  return 0;
}

// Reads the items back from the screen, so the window must be drawn, uncovered and in the same
// item order as when opened. Items after the 98th get no hot key.
void buildHotKeys(const MenuWindow& w) {
  HotKeyTable& t = state().hotKeys;
  t.character.fill(0);
  t.position.fill(0);
  t.first.fill(0);
  int count = std::min<int>(w.itemCount, HOT_KEY_ITEMS);
  for (int n = 1; n <= count; ++n) {
    int column = 0;
    int row = 0;
    itemPosition(w, n, column, row);
    if (getChar(column, row) == 0xFF) continue;
    for (int k = 0; k < w.itemWidth; ++k) {
      uint8_t ch = getChar(column + k, row);
      if (ch != ' ') {
        t.first[n] = ch;
        break;
      }
    }
    // "  eXit" gets X at position 4, counted from 1 because 0 stands for no hot key. Its first
    // character is e.
    for (int k = 0; k < w.itemWidth; ++k) {
      uint8_t ch = getChar(column + k, row);
      if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z')) {
        t.character[n] = ch;
        t.position[n] = static_cast<uint8_t>(k + 1);
        putAttr(column + k, row, lo(w.frameColor));
        break;
      }
    }
  }
  t.valid = true;
}

bool hasHotKey(const HotKeyTable& t, int n) {
  return n >= 1 && n <= HOT_KEY_ITEMS && t.position[n] != 0;
}

// Changes attributes only. A current of 0 or -1 draws nothing. The table must belong to this
// window, as the hot key is coloured from it.
void drawItem(const MenuWindow& w, int n, bool highlighted) {
  if (n < 1 || n > w.itemCount) return;
  int column = 0;
  int row = 0;
  itemPosition(w, n, column, row);
  uint8_t attr = lo(highlighted ? w.barColor : w.itemColor);
  for (int k = 0; k < w.itemWidth; ++k) putAttr(column + k, row, attr);
  const HotKeyTable& t = state().hotKeys;
  if (!highlighted && hasHotKey(t, n)) {
    putAttr(column + t.position[n] - 1, row, lo(w.frameColor));
  }
}

void highlight(MenuWindow& w) {
  drawItem(w, w.current, true);
  // Keeps the item for callers after ESC or a function key has set current to 0.
  w.lastCurrent = w.current;
  if (w.onHighlight) w.onHighlight(w);
}

// ASCII letters in one case, for the pick list's letter jump.
uint16_t folded(uint16_t ch) { return ch >= 'a' && ch <= 'z' ? ch - 32 : ch; }

// The item after `from` (wrapping round when `wrap`) whose first
// character is `ch` in either case, or 0 when none is.
int nextStartingWith(const HotKeyTable& hot, int from, int n, uint16_t ch, bool wrap) {
  const int count = std::min(n, HOT_KEY_ITEMS);
  for (int step = 1; step <= count; ++step) {
    if (!wrap && from + step > count) break;
    int k = (from - 1 + step) % count + 1;
    if (hot.first[k] != 0 && folded(hot.first[k]) == folded(ch)) return k;
  }
  return 0;
}

int previousItem(int i, int n) { return i - 1 < 1 ? n : i - 1; }
int nextItem(int i, int n) { return i + 1 > n ? 1 : i + 1; }

// Moves one row up in rows of k. With n 10 and k 4, item 2 goes to -2 + 11 = 9, the bottom of the
// column to its left; item 4 gives 11, past the end, and so 7.
int backBy(int i, int k, int n) {
  int j = i - k;
  if (j < 1) {
    if (k == 1) return n;
    j += ((n - 1) / k + 1) * k - 1;
    if (j > n) j -= k;
    if (j < 1) j = n;
  }
  return j;
}

// Past the end it goes to the top of the next column: with n 10 and k 4, item 7 gives 11 and then
// 4. From the last column, as with item 8, it returns to 1.
int forwardBy(int i, int k, int n) {
  int j = i + k;
  if (j > n) {
    j = j + 1 - ((j - 1) / k) * k;
    if (j > k) j = 1;
  }
  return j;
}

// The run ends with `result`; the current item becomes `current`.
RunStep finish(int16_t result, int current, bool highlighted) {
  return {true, result, static_cast<int16_t>(current), highlighted};
}

int16_t run(int op, MenuWindow& w) {
  // The "Please Wait" flag is put back on every way out of a run.
  PleaseWaitScope pleaseWait;
  ScreenState& s = state();
  if (!s.hotKeys.valid) buildHotKeys(w);
  const int n = w.itemCount;
  if (n < 1) return MW_CHOSEN;
  // A menu needs an item with a hot key; one without any starts on item 1
  // rather than searching for ever.
  if (w.current == 0) {
    w.current = 1;
    for (int i = 1; i <= n; ++i) {
      if (hasHotKey(s.hotKeys, i)) {
        w.current = static_cast<int16_t>(i);
        break;
      }
    }
  }
  if (op == MW_HIDE_CURRENT) {
    drawItem(w, w.current, false);
    return MW_CHOSEN;
  }
  highlight(w);
  if (op == MW_SHOW_CURRENT) return MW_CHOSEN;
  for (;;) {
    readKey();
    // A window opened and closed while the key was read (help, a message)
    // may have built its own table: build this window's again, in place.
    if (!s.hotKeys.valid) buildHotKeys(w);
    // The bar is taken off before the step changes current; runStep says whether it is drawn
    // again.
    drawItem(w, w.current, false);
    RunStep step = runStep(op, w, s.hotKeys, s.columnOrder, s.keyRecord);
    w.current = step.current;
    if (step.highlight) highlight(w);
    if (step.done) return step.result;
  }
}

}  // namespace

// Characters and scan codes take separate branches; a key that moves sets i, which is then moved
// on to an item with a hot key unless this is a pick list. In pick and browse runs a hot key only
// moves; in the others it chooses the item at once.
RunStep runStep(int op, const MenuWindow& w, const HotKeyTable& hot, bool columnOrder,
                terminal::Key key) {
  using namespace terminal;
  const int n = w.itemCount;
  const bool pick = op == MW_RUN_PICK;
  const bool hotMovesOnly = pick || op == MW_RUN_BROWSE;
  const bool handsBack = op == MW_RUN_PULLDOWN || op == MW_RUN_BAR;
  bool forward = true;
  bool enter = false;
  int i = w.current;
  if (key.ch != KEY_NONE) {
    if (key.ch == KEY_ESC) return finish(MW_CHOSEN, 0, false);
    enter = key.ch == KEY_ENTER;
    // q becomes Q. The signs between Z and a land on 3Bh to 40h, neither digits nor capitals, so
    // they match no hot key.
    uint16_t want = key.ch > 'Z' ? key.ch - 32 : key.ch;
    // A pick list jumps to the next name that starts with the character
    // typed, whatever its case: later on this page, else on another page
    // of a longer list, else round to the top of this page; the hot keys
    // serve where none does.
    if (pick && !enter && key.ch > ' ') {
      int k = nextStartingWith(hot, i, n, key.ch, false);
      if (k == 0 && w.startsElsewhere && w.startsElsewhere(key.ch)) {
        return finish(MW_KEY_OTHER_PAGE, w.current, false);
      }
      if (k == 0) k = nextStartingWith(hot, i, n, key.ch, true);
      if (k != 0) return {false, MW_CHOSEN, static_cast<int16_t>(k), true};
    }
    // Where items share a hot key, the lowest-numbered one answers.
    for (int k = 1; k <= std::min(n, HOT_KEY_ITEMS) && !enter; ++k) {
      if (hasHotKey(hot, k) && hot.character[k] == want) {
        i = k;
        if (!hotMovesOnly) enter = true;
        break;
      }
    }
    if (handsBack && !enter)
      return finish(static_cast<int16_t>(handBackChar(key.ch)), w.current, true);
  } else {
    const uint16_t scan = key.scan;
    // A current of 0 makes the next run start anew; lastCurrent still holds the item.
    if (int f = functionKeyNumber(scan); f != 0) return finish(functionKeyResult(f), 0, false);
    int step = std::min(n, perRow(w));
    bool handBack = false;
    // A bar hands back Up and Down, a pull-down Left and Right. forward records the direction, so
    // that the search for a hot key below goes on the same way.
    switch (scan) {
      case SCAN_HOME: i = 1; break;
      case SCAN_END:
        i = n;
        forward = false;
        break;
      case SCAN_UP:
        if (op == MW_RUN_BAR) {
          handBack = true;
        } else {
          i = columnOrder ? previousItem(i, n) : backBy(i, step, n);
          forward = false;
        }
        break;
      case SCAN_DOWN:
        if (op == MW_RUN_BAR) {
          handBack = true;
        } else {
          i = columnOrder ? nextItem(i, n) : forwardBy(i, step, n);
        }
        break;
      case SCAN_LEFT:
        if (op == MW_RUN_PULLDOWN) {
          handBack = true;
        } else {
          i = columnOrder ? backBy(i, w.rows, n) : previousItem(i, n);
          forward = false;
        }
        break;
      case SCAN_RIGHT:
        if (op == MW_RUN_PULLDOWN) {
          handBack = true;
        } else {
          i = columnOrder ? forwardBy(i, w.rows, n) : nextItem(i, n);
        }
        break;
      case SCAN_PGUP: return finish(MW_KEY_PGUP, 0, false);
      case SCAN_PGDN: return finish(MW_KEY_PGDN, 0, false);
      case SCAN_INS: return finish(MW_KEY_INS, 0, false);
      case SCAN_DEL: return finish(MW_KEY_DEL, 0, false);
      default: handBack = true; break;
    }
    if (handBack) {
      if (handsBack) return finish(static_cast<int16_t>(handBackScan(scan)), w.current, false);
      // The key does nothing, but run has taken the bar off and must draw it again.
      return {false, MW_CHOSEN, w.current, true};
    }
  }
  // Happens in column order with fewer items than rows: with 3 items and 5 rows, Right from item 3
  // gives 8, then 4, and so 1.
  if (i < 1 || i > n) i = 1;
  if (!pick) {
    // n tries lead back to the same item, so the loop ends even when no item has a hot key.
    for (int tries = 0; tries < n && !hasHotKey(hot, i); ++tries) {
      i = forward ? nextItem(i, n) : previousItem(i, n);
    }
  }
  return {enter, MW_CHOSEN, static_cast<int16_t>(i), true};
}

// Needs a measured window and the same item order when it is drawn and run. With items 4 wide,
// item 5 stands 5 cells in on the second row when three fit a row, or 10 cells in on the first
// when there are two rows in column order.
void itemPosition(const MenuWindow& w, int n, int& column, int& row) {
  int f = w.frame;
  if (state().columnOrder) {
    int rows = std::max<int>(w.rows, 1);
    row = w.top + f + (n - 1) % rows;
    column = w.left + f + ((n - 1) / rows) * (w.itemWidth + 1);
  } else {
    int per = perRow(w);
    row = w.top + f + (n - 1) / per;
    column = w.left + f + ((n - 1) % per) * (w.itemWidth + 1);
  }
}

void showErrorLine(std::string_view message) {
  terminal::Cell saved[ERROR_LAST - ERROR_FIRST + 1];
  for (int c = ERROR_FIRST; c <= ERROR_LAST; ++c) {
    saved[c - ERROR_FIRST] = {getChar(c, ERROR_ROW), getAttr(c, ERROR_ROW)};
  }
  int column = 6;
  for (char ch : message) putCell(column++, ERROR_ROW, 0x70, static_cast<uint8_t>(ch));
  for (char ch : MSG_PRESS_ANY_KEY) putCell(column++, ERROR_ROW, 0xF0, static_cast<uint8_t>(ch));
  beep();
  readKey();
  for (int c = ERROR_FIRST; c <= ERROR_LAST; ++c) {
    putChar(c, ERROR_ROW, saved[c - ERROR_FIRST].ch);
    putAttrRaw(c, ERROR_ROW, saved[c - ERROR_FIRST].attr);
  }
}

void failWindowSaveBuffers(int count) { state().saveBufferFaults = count; }

int16_t windowOp(int op, MenuWindow& window, std::string_view title, std::string_view items) {
  ScreenState& s = state();
  // The display type must be known before colours are resolved. A type set earlier is replaced
  // here.
  if (s.firstCall) {
    s.firstCall = false;
    detectDisplay();
  }
  if (op <= MW_SET_DISPLAY) {
    detectDisplay();
    // The mask is -op: a detected 15 with op -7 gives 7, and op 0 gives 0, monochrome.
    s.displayType &= -op;
    return static_cast<int16_t>(s.displayType);
  }
  switch (op) {
    case MW_OPEN: return openWindow(window, title, items);
    case MW_LAYOUT: resolveColours(window); return measure(window, title, items);
    case MW_RUN:
    case MW_RUN_PICK:
    case MW_SHOW_CURRENT:
    case MW_RUN_BROWSE:
    case MW_HIDE_CURRENT:
    case MW_RUN_PULLDOWN:
    case MW_RUN_BAR: return run(op, window);
    case MW_CLOSE: return closeWindow(window, true);
    case MW_CLOSE_KEEP: return closeWindow(window, false);
    case MW_ORDER_ROWS: s.columnOrder = false; return 0;
    case MW_ORDER_COLUMNS: s.columnOrder = true; return 0;
    default: return 0;
  }
}

uint8_t textAttr() { return state().textAttr; }
void setTextAttr(uint8_t attr) { state().textAttr = attr; }

// Windows already opened keep the colours they resolved.
void installColourScheme(const ColourScheme& scheme) { state().colourScheme = scheme; }
void setColourSchemeEntry(int entry, uint8_t colour) {
  // The mask keeps the index in range, so entry 9 writes entry 1; it needs SCHEME_ENTRIES to be a
  // power of two.
  state().colourScheme[static_cast<size_t>(entry & (SCHEME_ENTRIES - 1))] = colour;
}
const ColourScheme& colourScheme() { return state().colourScheme; }

Interior interior(const MenuWindow& w) {
  return {w.left + w.frame, w.top + w.frame, w.width, w.rows};
}
// Leaves out the shadow: a framed window at top 5 with 3 rows ends on row 9.
int frameBottom(const MenuWindow& w) { return w.top + w.rows + 2 * w.frame - 1; }
int frameRight(const MenuWindow& w) { return w.left + w.width + 2 * w.frame - 1; }

}  // namespace tavo::screen

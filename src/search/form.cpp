// The search set-up form: the search string on its ASCII and hex lines, the
// case setting and, in replace mode, the replacement, with the keys that
// run find, count and replace all from it.
#include "search/form.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "screen/help_pages.h"
#include "screen/messages.h"
#include "screen/scopes.h"
#include "screen/screen.h"
#include "search/search.h"
#include "search/state.h"
#include "setup/session.h"
#include "terminal/keys.h"

namespace tavo::search {

namespace {

using namespace terminal;

// "╡ Setup Search Text String ╞"
constexpr std::string_view FORM_TITLE = "\xB5 Setup Search Text String \xC6";
// " SEARCH FOR ASCII═══►" ... "CASE SENSITIVE═►", " HEX═►", " REPLACE WITH
// ASCII═►", " HEX"; outside replace mode only the first two items.
constexpr std::string_view FORM_ITEMS =
    " SEARCH FOR ASCII\xCD\xCD\xCD\x10                         CASE SENSITIVE\xCD\x10    ~"
    " HEX\xCD\x10~ REPLACE WITH ASCII\xCD\x10~ HEX~";
// Position just past the second "~", so that cutting the items there keeps two whole items with
// their end marks.
constexpr size_t FORM_ITEMS_SEARCH_ONLY = FORM_ITEMS.find('~', FORM_ITEMS.find('~') + 1) + 1;

// "↔" is 1Dh.
constexpr std::string_view HINT_FORM =
    "F1-Help F2-Hex/ASC F3-Case F5-Search F6-Count F10-Canc CTRL+END-Clear \x1DInDeHoEn";
constexpr std::string_view HINT_FORM_REPLACE =
    "F1-Help F2-Hex/ASC F7-SetReplace F10-Cancel CTRL+END-Clear \x1DInsDelHomeEnd";
constexpr std::string_view HINT_REPLACEMENT =
    "F1-Help F2-Hex/ASCII F7-ReplaceAll F10-Quit CTRL+END-Clear \x1DInsDelHomeEnd";
constexpr std::string_view MSG_UNDEFINED = " Search String Undefined. ~";

// The display block's first row, which the form is placed from.
constexpr int ORIGIN_ROW = 4;
constexpr int LAST_CURSOR_ROW = 19;

using Text = std::array<uint8_t, SEARCH_KEY_LIMIT + 1>;

// The form's function and cursor keys, which the hints above name.
constexpr FormKey FORM_KEYMAP[] = {
    {SCAN_F2, FormAction::ToggleSide},  {SCAN_F3, FormAction::ToggleCase},
    {SCAN_F5, FormAction::Find},        {SCAN_F6, FormAction::Count},
    {SCAN_F7, FormAction::Replace},     {SCAN_F10, FormAction::Cancel},
    {SCAN_HOME, FormAction::Home},      {SCAN_LEFT, FormAction::Left},
    {SCAN_RIGHT, FormAction::Right},    {SCAN_END, FormAction::End},
    {SCAN_INS, FormAction::Insert},     {SCAN_DEL, FormAction::Delete},
    {SCAN_CTRL_END, FormAction::Clear}, {SCAN_CTRL_HOME, FormAction::Clear},
};

// A zero byte ends the text whatever lies behind it, and the limit holds even when all
// SEARCH_KEY_LIMIT places are filled.
int textLength(const Text& text) {
  return static_cast<int>(strnlen(reinterpret_cast<const char*>(text.data()), SEARCH_KEY_LIMIT));
}

// One run of the form: the edited line (the search string on line 1, the
// replacement on line 2) and, while line 2 is edited, a copy of line 1.
struct FormRun {
  // Refers to the state's own window, so the top row that searchSetup sets after building the run
  // is the one top() gives.
  screen::MenuWindow& window;
  bool replaceMode;
  LineText edit{};
  Text copy{};
  int line = 1;
  int fieldLength = SEARCH_KEY_LIMIT;
  int searchLength = 0;
  bool hexSide = false;
  bool done = false;

  int length() const { return textLength(edit.bytes); }
  std::string textString() const {
    return std::string(reinterpret_cast<const char*>(edit.bytes.data()), length());
  }
  int top() const { return window.top; }
  // The ASCII row of the edited line; its hex pairs are on the row below, which makes rows 1 and 2
  // for the search string, 3 and 4 for the replacement.
  int editedRow() const { return top() + (line == 1 ? 1 : 3); }
  LineKind kind() const { return {line == 2, searchLength}; }
};

// A longer string is cut at SEARCH_KEY_LIMIT, which leaves the array's last byte zero as the
// terminator.
void loadText(Text& text, const std::string& from) {
  text.fill(0);
  std::memcpy(text.data(), from.data(), std::min<size_t>(from.size(), SEARCH_KEY_LIMIT));
}

void writeCase(const FormRun& r) {
  // "No " is padded to three characters so that it wipes out the whole of a "Yes" shown before.
  std::string_view shown = caseSetting() ? "Yes" : "No ";
  for (int i = 0; i < 3; ++i) {
    screen::putCell(FORM_CASE_COLUMN + i, r.top() + 1, static_cast<uint8_t>(r.window.itemColor),
                    static_cast<uint8_t>(shown[i]));
  }
}

void drawLines(const FormRun& r) {
  const auto attr = static_cast<uint8_t>(r.window.barColor);
  const int row = r.editedRow();
  const int e = r.length();
  // The whole field is blanked first, or a text made shorter by Delete or Clear would leave its
  // old end on the screen.
  for (int i = 0; i < r.fieldLength; ++i) screen::putCell(FORM_TEXT_COLUMN + i, row, attr, ' ');
  for (int i = 0; i < e; ++i) {
    uint8_t b = r.edit.bytes[i];
    // Control bytes show as blanks here; their values can be read on the hex row.
    screen::putCell(FORM_TEXT_COLUMN + i, row, attr, b < 0x20 ? ' ' : b);
  }
  // Each byte takes two digits and a space, except the last, which has no space: 4 bytes take 11
  // columns. The format below drops the same space.
  for (int i = 0; i < 3 * r.fieldLength - 1; ++i) {
    screen::putCell(FORM_HEX_COLUMN + i, row + 1, attr, ' ');
  }
  for (int i = 0; i < e; ++i) {
    char pair[4];
    std::snprintf(pair, sizeof pair, i == r.fieldLength - 1 ? "%02X" : "%02X ", r.edit.bytes[i]);
    screen::putText(FORM_HEX_COLUMN + 3 * i, row + 1, pair);
  }
}

void refuseUndefined() {
  screen::beep();
  screen::messageBox(MSG_UNDEFINED);
}

// The search string as the operations see it: what line 1 holds.
void publish(const FormRun& r) {
  if (r.line == 1) state().searchString = r.textString();
}

void startReplacementLine(FormRun& r) {
  r.copy = r.edit.bytes;
  r.searchLength = r.length();
  r.line = 2;
  r.edit.cursor = 0;
  r.fieldLength = r.searchLength;
  showSearchHelp(screen::HELP_SCREEN_REPLACEMENT);
  screen::showKeyHints(HINT_REPLACEMENT);
}

// Runs one of the form's commands, or an editing step on the line.
void act(FormRun& r, FormAction action, uint8_t typed = 0) {
  const bool second = r.line == 2;
  const int e = r.length();
  switch (action) {
    case FormAction::ToggleSide: r.hexSide = !r.hexSide; break;
    case FormAction::ToggleCase:
      caseSetting() = !caseSetting();
      setup::setCaseSensitiveOption(caseSetting());
      writeCase(r);
      break;
    case FormAction::Find:
    case FormAction::Count:
      // The replacement line has no search of its own: its text is not
      // the search string.
      if (second) {
        screen::beep();
      } else if (e == 0) {
        refuseUndefined();
      } else {
        // The operation reads the search string from the state, so it has to be published before
        // the call. The form's loop ends once the operation returns.
        publish(r);
        r.done = true;
        if (action == FormAction::Find) {
          findNext();
        } else {
          countOccurrences();
        }
      }
      break;
    case FormAction::Replace:
      if (!r.replaceMode) break;
      if (!second) {
        if (e == 0) {
          refuseUndefined();
        } else {
          publish(r);
          startReplacementLine(r);
        }
      } else {
        state().replacement = r.textString();
        r.edit.bytes = r.copy;
        r.line = 1;
        publish(r);
        r.done = true;
        showSearchHelp(screen::HELP_SCREEN_REPLACING);
        screen::showKeyHints(screen::HINT_PLEASE_WAIT);
        replaceAll();
      }
      break;
    case FormAction::Cancel:
      if (second) {
        r.edit.bytes = r.copy;
        r.line = 1;
      }
      r.done = true;
      break;
    default: {
      const LineEdit step = editLine(r.edit, r.kind(), action, typed);
      r.edit = step.line;
      if (step.beep) screen::beep();
      break;
    }
  }
}

int hexDigit(uint16_t ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

}  // namespace

std::span<const FormKey> formKeymap() { return FORM_KEYMAP; }

const FormKey* findFormKey(uint16_t scan) {
  for (const FormKey& k : FORM_KEYMAP) {
    if (k.scan == scan) return &k;
  }
  return nullptr;
}

LineEdit editLine(const LineText& line, LineKind kind, FormAction action, uint8_t typed) {
  LineEdit out{line, false};
  Text& text = out.line.bytes;
  int& n = out.line.cursor;
  const int e = textLength(text);
  const int s = kind.searchLength;
  const bool second = kind.replacement;
  switch (action) {
    case FormAction::Home: n = 0; break;
    case FormAction::Left:
      if (n > 0) --n;
      break;
    case FormAction::Right:
      // The search line lets the cursor stand just past its last byte, to append there, unless the
      // line is full. The replacement line stops at the search string's last place.
      if (second ? n < s - 1 : n < e && n < SEARCH_KEY_LIMIT - 1) ++n;
      break;
    case FormAction::End: n = second ? s - 1 : std::min(e, SEARCH_KEY_LIMIT - 1); break;
    case FormAction::Insert:
      if (second) {
        out.beep = true;
      } else if (n < e && e < SEARCH_KEY_LIMIT) {
        // The terminator moves along: with "ABCD" and the cursor on 1, four bytes (B, C, D and the
        // zero) go to place 2, giving "A BCD". As e is below the limit, the zero still fits in the
        // array.
        std::memmove(&text[n + 1], &text[n], e - n + 1);
        text[n] = ' ';
      }
      break;
    case FormAction::Delete:
      if (second) {
        out.beep = true;
      } else if (n < e) {
        // Moves the terminator too: "ABCD" with the cursor on 1 moves C, D and the zero, giving
        // "ACD".
        std::memmove(&text[n], &text[n + 1], e - n);
      }
      break;
    case FormAction::Clear:
      // Only the first byte is zeroed; the old bytes stay behind it, which Type has to reckon
      // with.
      text[0] = 0;
      n = 0;
      break;
    case FormAction::Type:
      if (second) {
        text[n] = typed;
        if (n < s - 1) ++n;
      } else {
        // Appending sets a new terminator first, as old bytes may follow: after Clear on "ABCD",
        // typing X gives "X" and not "XBCD". The cursor is at most SEARCH_KEY_LIMIT - 1, so n + 1
        // is inside the array.
        if (n == e) text[n + 1] = 0;
        text[n] = typed;
        // On the last place the cursor stays put, and further bytes overwrite that one.
        if (n < SEARCH_KEY_LIMIT - 1) ++n;
      }
      break;
    default: break;
  }
  return out;
}

int formTop(int cursorRow) {
  cursorRow = std::clamp(cursorRow, 0, LAST_CURSOR_ROW);
  // Rows 1 to 19 give a top of 1 to 19, four rows above the cursor's own screen row. Row 0 would
  // give 0, so there the form goes one row below the cursor instead, at 5.
  return ORIGIN_ROW + cursorRow + (cursorRow == 0 ? 1 : -4);
}

Key readHexByte(int column, int row) {
  int value = 0;
  // The count goes up only for an accepted digit, so a refused character is asked for again at the
  // same place.
  for (int digit = 0; digit < 2;) {
    screen::moveCursor(column + digit, row);
    Key k = screen::readKeyRecord();
    // This holds at the second digit too: a first digit already typed is dropped, and the form's
    // next redraw puts the old pair back.
    if (k.ch == KEY_NONE || k.ch == KEY_BACKSPACE || k.ch == KEY_ENTER) return k;
    int v = hexDigit(k.ch);
    if (v < 0) {
      screen::beep();
      continue;
    }
    screen::putChar(column + digit, row, static_cast<uint8_t>(v < 10 ? '0' + v : 'A' + v - 10));
    // The first digit is the high one: "4" then "1" gives 4, then 4 * 16 + 1 = 65, or 41h.
    value = value * 16 + v;
    ++digit;
  }
  return Key{static_cast<uint16_t>(value), 0};
}

void searchSetup(int cursorRow, bool replaceMode) {
  SearchState& s = state();
  screen::HintScope hints;
  FormRun r{s.form, replaceMode};
  loadText(r.edit.bytes, s.searchString);
  // Starts behind the text, ready to append, or on the last byte when the line is full.
  r.edit.cursor = std::min(r.length(), SEARCH_KEY_LIMIT - 1);
  s.form.top = static_cast<int16_t>(formTop(cursorRow));
  std::string_view items = FORM_ITEMS;
  if (replaceMode) {
    s.form.rows = 4;
    showSearchHelp(screen::HELP_SCREEN_REPLACE_FORM);
    screen::showKeyHints(HINT_FORM_REPLACE);
  } else {
    s.form.rows = 2;
    items = items.substr(0, FORM_ITEMS_SEARCH_ONLY);
    showSearchHelp(screen::HELP_SCREEN_SEARCH_FORM);
    screen::showKeyHints(HINT_FORM);
  }
  {
    screen::WindowScope window(s.form, FORM_TITLE, items);
    // Leaves before anything is published, so the search string stays as it was.
    if (!window.opened()) return;
    writeCase(r);
    while (!r.done) {
      drawLines(r);
      screen::setCursorShape(screen::CURSOR_BLOCK);
      Key k;
      if (r.hexSide) {
        // Three columns to a byte: cursor 2 reads at column 12 + 6 = 18, on the row under the
        // ASCII text.
        k = readHexByte(FORM_HEX_COLUMN + 3 * r.edit.cursor, r.editedRow() + 1);
      } else {
        screen::moveCursor(FORM_TEXT_COLUMN + r.edit.cursor, r.editedRow());
        k = screen::readKeyRecord();
      }
      // A key that carries a character is typed into the line; only one without is looked up by
      // its scan code.
      if (k.ch != KEY_NONE) {
        act(r, FormAction::Type, static_cast<uint8_t>(k.ch));
      } else if (const FormKey* key = findFormKey(k.scan)) {
        act(r, key->action);
      }
    }
    publish(r);
  }
  screen::setCursorShape(screen::CURSOR_HIDDEN);
}

}  // namespace tavo::search

// Internal to the search module: the set-up form's places, its keys as a
// table of {key, action}, and the editing of its lines as a pure step, for
// the operations and the tests.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "search/engine.h"
#include "terminal/host.h"

namespace tavo::search {

// Columns on the form, whose frame starts in column 5.
inline constexpr int FORM_TEXT_COLUMN = 27;
inline constexpr int FORM_HEX_COLUMN = 12;
inline constexpr int FORM_CASE_COLUMN = 68;

// The form's top row for a cursor row of the display block (0-19).
int formTop(int cursorRow);
// Reads one byte typed as two hexadecimal digits at a screen position. A
// function or cursor key, Backspace or Enter comes back at once as it was
// typed; otherwise the result's character code is the byte.
terminal::Key readHexByte(int column, int row);

enum class FormAction {
  ToggleSide,  // between the ASCII line and the hex pairs
  ToggleCase,
  Find,
  Count,
  Replace,  // the replacement line, then replace all from it
  Cancel,
  Home,
  Left,
  Right,
  End,
  Insert,
  Delete,
  Clear,
  Type,  // a typed byte (no entry in the keymap: every character is one)
};

// A function or cursor key of the form by its scan code.
struct FormKey {
  uint16_t scan;
  FormAction action;
};

std::span<const FormKey> formKeymap();
// The entry for a scan code, or nullptr for a key the form ignores.
const FormKey* findFormKey(uint16_t scan);

// The edited line's text and the cursor in it. The text is kept
// zero-terminated, as typed: on the replacement line a byte typed after
// Clear shows the rest of the text again, because that line only
// overwrites.
struct LineText {
  std::array<uint8_t, SEARCH_KEY_LIMIT + 1> bytes{};
  int cursor = 0;
  bool operator==(const LineText&) const = default;
};

// Which line is edited: the search line grows to SEARCH_KEY_LIMIT bytes;
// the replacement line overwrites the search string's length only.
struct LineKind {
  bool replacement = false;
  int searchLength = 0;
};

struct LineEdit {
  LineText line;
  bool beep = false;
};

// One editing step: Home, Left, Right, End, Insert, Delete, Clear or Type
// (with the typed byte) on the line; other actions change nothing.
LineEdit editLine(const LineText& line, LineKind kind, FormAction action, uint8_t typed = 0);

}  // namespace tavo::search

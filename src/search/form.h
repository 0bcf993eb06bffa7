// Internal to the search module: the set-up form's places, for the
// operations and the tests.
#pragma once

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

}  // namespace tavo::search

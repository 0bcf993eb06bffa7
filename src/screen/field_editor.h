// The field editor: one modal call that paints a single-line entry field,
// lets the user type into it (overwrite or insert) and tells which key
// ended the edit. Callers set the help context and show HINT_FIELD first.
#pragma once

#include <cstdint>

namespace tavo::screen {

// Results of editField. F2 to F10 end the edit with their number, 2 to 10.
inline constexpr int16_t FIELD_ACCEPTED = 0;
inline constexpr int16_t FIELD_UP = 20;
inline constexpr int16_t FIELD_DOWN = 30;
inline constexpr int16_t FIELD_ESCAPED = 100;

// The byte ("·") that marks the free positions of a field while it is edited.
inline constexpr uint8_t FIELD_FILLER = 0xFA;

struct EntryField {
  int16_t column;     // 1-based column of the first character; above 78 taken as 78
  int16_t row;        // 1-based row; beyond the screen taken as the last row
  int16_t width;      // requested visible columns; 0: up to column 78
  int16_t maxLength;  // the most characters the text may hold
  uint8_t attribute;  // the colour the field is painted in
  uint16_t keep;      // 0: the text stays on the screen; else the screen is put back
};

// Edits the zero-terminated text in place. The buffer holds at least
// maxLength + 1 bytes; nothing past index maxLength is read or written. On
// FIELD_ESCAPED the buffer holds the text as it was on entry.
int16_t editField(EntryField field, char* text);

}  // namespace tavo::screen

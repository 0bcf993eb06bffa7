// Internal to the editor: the Edit command's function and cursor keys as a
// table of {scan code, action}, and the moves of the cursor and the
// current position as a pure function, so that tests can walk the table
// and check each move without a screen.
#pragma once

#include <cstdint>
#include <span>

namespace tavo::editor {

enum class EditAction {
  Side,
  GoTo,
  SearchSetup,
  FindNext,
  CountOccurrences,
  Replace,
  Done,
  Home,
  Up,
  PageUp,
  Left,
  Right,
  End,
  Down,
  PageDown,
  Insert,
  Delete,
  LastByte,
  Start,
  // Alt with a letter of the bar: Edit ends (after the write-back check)
  // and hands the key to the bar, which opens that command.
  ToBar,
  Undo,
  Redo,
};

struct EditKey {
  uint16_t scan;
  EditAction action;
};

std::span<const EditKey> editKeymap();
// The entry for a function or cursor key, or nullptr for one that does
// nothing.
const EditKey* findEditKey(uint16_t scan);

// The cursor and the current position a move leaves, before they are kept
// in the block and the file.
struct EditPlace {
  int64_t cursor;
  int64_t position;
  bool redisplay;
  bool fromHere;  // the search-from-here flag is set
};
// True for the actions that only move, with the place after the move for a
// file of `size` bytes.
bool moveCursor(EditAction action, EditPlace& place, int64_t size);
// Keeps the cursor in the block and in the file and the position in the
// file; returns true when it beeped (the cursor was past the last byte).
// With `endAllowed` the cursor may also stand one past the last byte, where
// an insert appends to the file.
bool keepInFile(EditPlace& place, int64_t size, bool endAllowed = false);

// The value of a hexadecimal digit character, or -1.
int hexDigit(uint16_t ch);

}  // namespace tavo::editor

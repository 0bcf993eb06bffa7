// Internal to the viewer: the View command's keys as a table of {key,
// action}, and the moves of the current position as a pure function, so
// that tests can walk the table and check each move without a screen.
#pragma once

#include <cstdint>
#include <span>

namespace tavo::viewer {

enum class ViewAction {
  GoTo,
  SearchSetup,
  FindNext,
  CountOccurrences,
  Done,
  Start,
  RowUp,
  BlockUp,
  BlockEnd,
  RowDown,
  BlockDown,
  NextBlock,
  ToSetup,
  ToEdit,
  ToPrint,
  ToExit,
  ToView,
  Undo,
  Redo,
};

// A key as the key reader gives it: a character, or 0 and a scan code.
struct ViewKey {
  uint16_t ch;
  uint16_t scan;
  ViewAction action;
};

std::span<const ViewKey> viewKeymap();
// The entry for a key, or nullptr for a key that only redraws.
const ViewKey* findViewKey(uint16_t ch, uint16_t scan);

// True for the actions that end View, with the result they give.
bool endsView(ViewAction action, int& result);
// True for the actions that move the position, with the new position (not
// yet bounded) for a position p in a file of `size` bytes.
bool movePosition(ViewAction action, int64_t p, int64_t size, int64_t& moved);

}  // namespace tavo::viewer

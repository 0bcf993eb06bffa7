// Internal to the print module: its windows and the print range of the
// running Print command, owned by the program object through PrintModule.
#pragma once

#include <cstdint>

#include "base/bound.h"
#include "screen/window.h"

namespace tavo::print {

// The longest offset text a range field takes: any 64-bit value.
inline constexpr int RANGE_TEXT_LIMIT = 19;

// How much of the file is listed between two looks at the keyboard and
// the progress figures: large for files and commands, small for a printer
// or serial port, which takes a few kilobytes a second.
inline constexpr int64_t LISTING_CHUNK = 64 * 1024;
inline constexpr int64_t LISTING_PORT_CHUNK = 2 * 1024;

struct PrintState : base::Bound<PrintState> {
  screen::MenuWindow printMenu;
  screen::MenuWindow rangeWindow;
  screen::MenuWindow diskQuestion;
  // The print range, set again by each Print command.
  int64_t first = 0;
  int64_t last = 0;
  char fieldText[RANGE_TEXT_LIMIT + 1] = {};
  // Set once the running listing has waited for an output that took
  // nothing: keys typed meanwhile are dropped before a failure is shown,
  // so that none of them dismisses the message before it is seen.
  bool waited = false;

  PrintState();
  ~PrintState();
};

inline PrintState& state() { return PrintState::instance(); }

}  // namespace tavo::print

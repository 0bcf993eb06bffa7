// Internal to the shell: its program-wide state, start-up values, the main menu bar and
// the commands' dispatch, the logo and the eXit menu.
#pragma once

#include <cstdint>
#include <string>

#include "base/bound.h"
#include "screen/window.h"

namespace tavo::shell {

struct ShellState : base::Bound<ShellState> {
  int commandNumber = 0;
  uint16_t pendingResult = 0;
  bool choiceMade = false;
  int commandColumn = 3;
  screen::MenuWindow bar;
  screen::MenuWindow logo;
  screen::MenuWindow exitMenu;
  // " xxxxxxx NOT READY. ║ [R]etry │ [A]bort │"
  std::string deviceErrorLine;
  // Set once the leave sequence has begun.
  bool leaving = false;
  // Set at the end of start-up; from then on a device that is not ready
  // is asked about with the Retry/Abort line.
  bool startedUp = false;

  ShellState();
  ~ShellState();
};

inline ShellState& state() { return ShellState::instance(); }

}  // namespace tavo::shell

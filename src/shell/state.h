// The shell's program-wide state: start-up values, the main menu bar and
// the commands' dispatch, the logo and the eXit menu.
#pragma once

#include <cstdint>
#include <string>

#include "screen/window.h"

namespace tavo::shell {

struct ShellState {
  int commandNumber = 0;
  uint16_t pendingResult = 0;
  bool choiceMade = false;
  int commandColumn = 3;
  screen::MenuWindow bar;
  screen::MenuWindow logo;
  screen::MenuWindow exitMenu;
  // " xxxxxxx NOT READY. ║ [R]etry │ [A]bort │"
  std::string deviceErrorLine;

  ShellState();
};

ShellState& state();
void bindState(ShellState* s);

}  // namespace tavo::shell

// The program object: every module's state and the host, made once in main
// (or in a test fixture) and bound so that the modules can reach it.
#pragma once

#include <string>
#include <vector>

#include "picker/state.h"
#include "platform/host.h"
#include "screen/state.h"
#include "setup/state.h"
#include "shell/state.h"

namespace tavo::shell {

class Program {
 public:
  explicit Program(platform::Host& host);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  platform::Host& host;
  screen::ScreenState screen;
  picker::PickerState picker;
  setup::SetupState setup;
  ShellState shell;
};

// Start-up, in order: title line, help context, "Please Wait", starting
// directory, display settings, logo, option sources, main screen,
// device-error handler, activity indicator.
void startUp(const std::vector<std::string>& args);
// The main menu loop; returns only by the process ending.
[[noreturn]] void mainLoop();

}  // namespace tavo::shell

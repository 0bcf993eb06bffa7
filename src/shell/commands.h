// The shell's own commands: the Exit menu of the main menu bar (the other
// four are setup::setupCommand, viewer::viewCommand, editor::editMenu and
// print::printMenu), leaving the program and the device-error question.
#pragma once

namespace tavo::shell {

// Returns 0, or a key handed back (a character, or scan code x 256) that
// the main loop acts on, as the other commands of the bar do.
int exitMenu();

// The leave sequence: title line, "Please Wait", file closed, starting
// directory back, screen made fit for the shell, exit status 0.
[[noreturn]] void quitProgram();
// Shows the red Retry/Abort line for a device that is not ready; returns
// true to retry, or leaves the program on A (or, once it is leaving,
// returns false so that the leave sequence goes on).
bool deviceErrorHandler(bool isDisk);

}  // namespace tavo::shell

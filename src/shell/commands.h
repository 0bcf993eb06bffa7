// The five commands of the main menu bar. Each returns 0, or a key handed
// back (a character, or scan code x 256) that the main loop acts on.
#pragma once

namespace tavo::shell {

int setupCommand();
int viewCommand();
int editCommand();
int printCommand();
int exitMenu();

// The leave sequence: title line, "Please Wait", file closed, starting
// directory back, screen made fit for the shell, exit status 0.
[[noreturn]] void quitProgram();
// Shows the red Retry/Abort line for a device that is not ready; returns
// true to retry, or leaves the program on A (or, once it is leaving,
// returns false so that the leave sequence goes on).
bool deviceErrorHandler(bool isDisk);

}  // namespace tavo::shell

// The Print command: the Print menu with its settings and the range
// dialog, and the print engine that writes the listing of the open file to
// the chosen output.
#pragma once

#include <cstdint>

#include "base/module.h"

namespace tavo::print {

// Runs the Print menu; 0 after Esc or a printed listing, else the code
// that ended the pull-down (a handed-back key or a function key).
int printMenu();
// Steps the output device to the next one (the disk file wraps to LPT1)
// and sets its name.
void nextOutputDevice();
// What printListing did: printed, or was stopped or failed (and said so),
// or found that the output is a port whose device this system does not
// have (and said which variable to set), after which the Print menu comes
// back so that another output can be chosen.
inline constexpr int PRINT_DONE = 0;
inline constexpr int PRINT_NO_DEVICE = 1;
// Prints the print range of the open file to the output device.
int printListing();

// The print range of the running Print command.
int64_t printFirst();
int64_t printLast();
void setPrintRange(int64_t first, int64_t last);

// The print module's state as the program object holds it.
struct PrintState;
using PrintModule = base::ModuleState<PrintState>;

}  // namespace tavo::print

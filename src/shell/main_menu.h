// The main menu bar (setUp, View, Edit, Print, eXit) and the decoding of
// the keys that it and the commands hand back.
#pragma once

#include <cstdint>
#include <string>

namespace tavo::shell {

inline constexpr int COMMAND_SETUP = 1;
inline constexpr int COMMAND_VIEW = 2;
inline constexpr int COMMAND_EDIT = 3;
inline constexpr int COMMAND_PRINT = 4;
inline constexpr int COMMAND_EXIT = 5;

// The bar's item text, with View, Edit and Print in capitals while a file
// is selected and in lower case (no hot key) while none is.
std::string menuBarItems();
void drawMenuBar();
void layoutMenuBar();
// Shows and runs the bar once; returns its result (a chosen item leaves
// the bar's current set).
uint16_t runMenuBar();
// Decodes a result as the main loop does: the command it starts, or 0.
int decodeResult(uint16_t result, int current);
// One pass of the main loop (steps 1 to 7).
void mainLoopPass();

}  // namespace tavo::shell

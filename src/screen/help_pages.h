// The help pages (and screens within a page) that each place of the program
// selects with setHelpContext and setHelpScreen.
#pragma once

namespace tavo::screen {

inline constexpr int HELP_MAIN_BAR = 2;
inline constexpr int HELP_SETUP = 3;
inline constexpr int HELP_DATA_PATH = 4;
inline constexpr int HELP_SCREEN_DRIVES = 1;
inline constexpr int HELP_SCREEN_DIRECTORIES = 2;
inline constexpr int HELP_FILE = 5;
inline constexpr int HELP_COLOURS = 7;
inline constexpr int HELP_SAVE = 8;
inline constexpr int HELP_EXIT = 16;
inline constexpr int HELP_PRINT = 13;
inline constexpr int HELP_DISK_FILE = 14;
inline constexpr int HELP_SCREEN_DISK_QUESTION = 1;
inline constexpr int HELP_SCREEN_PRINTING = 2;
inline constexpr int HELP_PRINT_RANGE = 15;
// Start-up: no page of its own.
inline constexpr int HELP_NONE = 64;

}  // namespace tavo::screen

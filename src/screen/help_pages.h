// The help pages (and screens within a page) that each place of the program
// selects with setHelpContext and setHelpScreen, in page order.
#pragma once

namespace tavo::screen {

// The help index, where F1 inside the help viewer goes.
inline constexpr int HELP_INDEX = 0;
inline constexpr int HELP_MAIN_BAR = 2;
inline constexpr int HELP_SETUP = 3;
inline constexpr int HELP_DATA_PATH = 4;
inline constexpr int HELP_SCREEN_DRIVES = 1;
inline constexpr int HELP_SCREEN_DIRECTORIES = 2;
inline constexpr int HELP_FILE = 5;
inline constexpr int HELP_COLOURS = 7;
inline constexpr int HELP_SAVE = 8;
// View, with the GoTo prompt on a screen of its own.
inline constexpr int HELP_VIEW = 9;
inline constexpr int HELP_SCREEN_VIEW = 0;
inline constexpr int HELP_SCREEN_GOTO = 1;
// The Edit menu, Edit itself (with one screen for the insert and delete
// forms) and the backup.
inline constexpr int HELP_EDIT_MENU = 10;
inline constexpr int HELP_EDIT = 11;
inline constexpr int HELP_SCREEN_EDIT = 1;
inline constexpr int HELP_SCREEN_INSERT = 4;
inline constexpr int HELP_SCREEN_DELETE = 4;
inline constexpr int HELP_BACKUP = 12;
// Print, the disk file question and the printing range.
inline constexpr int HELP_PRINT = 13;
inline constexpr int HELP_DISK_FILE = 14;
inline constexpr int HELP_SCREEN_DISK_QUESTION = 1;
inline constexpr int HELP_SCREEN_PRINTING = 2;
inline constexpr int HELP_PRINT_RANGE = 15;
inline constexpr int HELP_EXIT = 16;
// The search set-up form and its operations: one page, whichever place
// (View, the Edit menu, Edit) opened them.
inline constexpr int HELP_SEARCH = 18;
inline constexpr int HELP_SCREEN_SEARCH_FORM = 0;
inline constexpr int HELP_SCREEN_FIND = 1;
inline constexpr int HELP_SCREEN_COUNT = 2;
inline constexpr int HELP_SCREEN_REPLACE_FORM = 3;
inline constexpr int HELP_SCREEN_REPLACEMENT = 4;
inline constexpr int HELP_SCREEN_REPLACING = 5;
// Start-up: no page of its own.
inline constexpr int HELP_NONE = 64;

}  // namespace tavo::screen

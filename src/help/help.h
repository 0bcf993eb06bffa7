// Help on F1 everywhere: the help file, found and indexed once at start-up
// and kept open, and the viewer that shows its pages.
#pragma once

#include <string>

#include "base/module.h"

namespace tavo::help {

// The help file's name, looked for along the companion-file search list.
inline constexpr const char* HELP_FILE_NAME = "TAVO-REX.HLP";

// Where start-up takes the help file from: the companion-file search (the
// program's way), a given path, or none at all. None is for test programs
// that do not look at help: help is then off without the start-up message.
enum class HelpSource { Search, Path, None };
void setHelpFileSource(HelpSource source, const std::string& path = {});

// Finds, opens and indexes the help file; shows a message when there is
// none. (The viewer is the key reader's F1 hook for as long as the help
// module's state lives.)
void openHelpFile();
// The viewer on the current help context; returns when the user leaves,
// with the screen, the key hints and the help context as they were.
void showHelp();

// The help module's state as the program object holds it.
struct HelpState;
using HelpModule = base::ModuleState<HelpState>;

}  // namespace tavo::help

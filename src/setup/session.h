// What the shell asks of the setup module: the Setup pull-down of the main
// menu bar, at start-up and on leaving the title line, the directory
// current at start-up and the logo delay, the case option, and the
// module's state for the program object.
#pragma once

#include <string>

#include "base/module.h"

namespace tavo::setup {

// The Setup pull-down: data path, file, monitor, menu colours, save
// options. Returns 0, or the key the pull-down handed back (a character,
// or scan code x 256).
int setupCommand();

void setTitleLine(const std::string& text);
// Records the current directory as the starting directory and the data
// path, and the running program's file unless one was set before.
void recordStartingDirectory();
const std::string& startingDirectory();
// The program file that companion files are looked for beside.
void setProgramPath(const std::string& path);
// The /G value: milliseconds per logo step; negative: no logo.
int logoDelay();

// The case-sensitive setting of the /S option, which the search starts
// from; the search form's F3 sets it, so that saved options keep it.
bool caseSensitiveOption();
void setCaseSensitiveOption(bool caseSensitive);

// The setup module's state as the program object holds it; the file state
// is public (setup/file_state.h) and held beside it.
struct SetupState;
using SetupModule = base::ModuleState<SetupState>;

}  // namespace tavo::setup

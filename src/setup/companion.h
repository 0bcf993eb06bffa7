// Finding the program's companion files (options, help) along the search
// list: the start-up directory, the PATH entries, the user's configuration
// directory, the program's directory and the installed data directory.
#pragma once

#include <string>

namespace tavo::setup {

// Searches for a file name; returns the 1-based position of the entry
// where it was found (0: nowhere) and sets `found` to its path (the name
// itself when not found).
int locateCompanionFile(const std::string& name, std::string& found);
// The user's configuration directory for the program.
std::string configDirectory();
// The directory that holds the running program.
std::string programDirectory();
// The installed data directory: <prefix>/share/tavo-rex beside the
// program's <prefix>/bin, else the one the build was configured for.
std::string installedDataDirectory();

}  // namespace tavo::setup

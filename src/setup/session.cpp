/*
 * Gives the shell plain accessors over the setup and file state. recordStartingDirectory has to
 * run before anything changes the current directory, because quitProgram goes back to the
 * directory it stores and the data path starts out there.
 */
#include "setup/session.h"

#include "setup/file_state.h"
#include "setup/state.h"
#include "storage/files.h"

namespace tavo::setup {

void setTitleLine(const std::string& text) { state().display.titleLine = text; }

void recordStartingDirectory() {
  SetupState& s = state();
  s.startingDirectory = storage::currentDirectory();
  if (s.programPath.empty()) s.programPath = storage::executablePath();
  fileState().dataPath = s.startingDirectory;
}

const std::string& startingDirectory() { return state().startingDirectory; }

void setProgramPath(const std::string& path) { state().programPath = path; }

int logoDelay() { return state().logoDelay; }

bool caseSensitiveOption() { return state().options.caseSensitive; }

void setCaseSensitiveOption(bool caseSensitive) { state().options.caseSensitive = caseSensitive; }

}  // namespace tavo::setup

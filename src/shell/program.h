// The program object: the host binding, the fault seams and every module's
// state, made in dependency order in main (or in a test fixture); each
// record binds itself, so that the modules can reach it, and unbinds when
// the program object ends. Two program objects cannot be alive at once.
#pragma once

#include <string>
#include <vector>

#include "editor/editor.h"
#include "help/help.h"
#include "journal/journal.h"
#include "picker/picker.h"
#include "print/print.h"
#include "screen/screen.h"
#include "search/search.h"
#include "setup/file_state.h"
#include "setup/session.h"
#include "shell/state.h"
#include "storage/faults.h"
#include "terminal/host.h"
#include "viewer/viewer.h"

namespace tavo::shell {

class Program {
 public:
  explicit Program(terminal::Host& h) : host(h), hostBinding(h) {}

  terminal::Host& host;
  terminal::HostBinding hostBinding;
  storage::FaultSeams faults;
  screen::ScreenModule screen;
  picker::PickerModule picker;
  setup::FileState file;
  setup::SetupModule setup;
  search::SearchModule search;
  viewer::ViewerModule viewer;
  help::HelpModule help;
  print::PrintModule print;
  editor::EditorModule editor;
  ShellState shell;
};

// The journal's settings from the host's environment (XDG_STATE_HOME, HOME,
// TAVO_JOURNAL_SYNC), with the user's home from the user database when HOME
// is not an absolute path.
journal::Settings journalSettingsFrom(terminal::Host& host);

// Start-up, in order: title line, help context, "Please Wait", starting
// directory, display settings, logo, help file, option sources, main screen,
// device-error question, activity indicator.
void startUp(const std::vector<std::string>& args);
// The main menu loop; returns only by the process ending.
[[noreturn]] void mainLoop();

}  // namespace tavo::shell

// Rigs that stand up the host and the modules up to one level on the
// headless host, in dependency order, for the tests of the lower modules;
// the whole program is TestProgram (test_program.h). Each rig binds what it
// holds and unbinds it at its end, so every test starts clean.
#pragma once

#include "picker/picker.h"
#include "screen/screen.h"
#include "search/search.h"
#include "setup/file_state.h"
#include "setup/session.h"
#include "storage/faults.h"
#include "support/screen_cells.h"
#include "terminal/host.h"

namespace tavo::test {

// A program file in no directory, so that no options file is found beside it.
inline constexpr const char* NO_PROGRAM_FILE = "/nonexistent/tavo-rex";

struct HostRig : ScreenCells {
  terminal::HostBinding hostBinding{host};
};

struct ScreenRig : HostRig {
  screen::ScreenModule screen;
};

// From the picker up, the modules use files: the fault seams are bound.
struct PickerRig : ScreenRig {
  storage::FaultSeams faults;
  picker::PickerModule picker;
};

// The setup module without the shell: no menu bar or logo is drawn. No
// options file beside a test program is found or written.
struct SetupRig : PickerRig {
  setup::FileState file;
  setup::SetupModule setup;
  SetupRig() { setup::setProgramPath(NO_PROGRAM_FILE); }
};

struct SearchRig : SetupRig {
  search::SearchModule search;
};

}  // namespace tavo::test

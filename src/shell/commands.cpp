#include "shell/commands.h"

#include "print/print.h"
#include "setup/setup_menu.h"
#include "viewer/viewer.h"

namespace tavo::shell {

int setupCommand() { return setup::setupCommand(); }

int viewCommand() { return viewer::viewCommand(); }

// The Edit and Print commands arrive with their modules; until then they
// return to the menu bar at once.
int editCommand() { return 0; }
int printCommand() { return print::printMenu(); }

}  // namespace tavo::shell

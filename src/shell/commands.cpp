#include "shell/commands.h"

#include "print/print.h"
#include "setup/setup_menu.h"

namespace tavo::shell {

int setupCommand() { return setup::setupCommand(); }

// The View and Edit commands arrive with their modules; until then they
// return to the menu bar at once.
int viewCommand() { return 0; }
int editCommand() { return 0; }
int printCommand() { return print::printMenu(); }

}  // namespace tavo::shell

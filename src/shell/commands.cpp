#include "shell/commands.h"

#include "setup/setup_menu.h"

namespace tavo::shell {

int setupCommand() { return setup::setupCommand(); }

// The View, Edit and Print commands arrive with their modules; until then
// they return to the menu bar at once.
int viewCommand() { return 0; }
int editCommand() { return 0; }
int printCommand() { return 0; }

}  // namespace tavo::shell

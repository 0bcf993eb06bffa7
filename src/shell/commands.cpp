#include "shell/commands.h"

namespace tavo::shell {

// The Setup, View, Edit and Print commands arrive with their modules; until
// then they return to the menu bar at once.
int setupCommand() { return 0; }
int viewCommand() { return 0; }
int editCommand() { return 0; }
int printCommand() { return 0; }

}  // namespace tavo::shell

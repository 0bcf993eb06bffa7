#include "shell/commands.h"

#include "editor/editor.h"
#include "setup/setup_menu.h"
#include "viewer/viewer.h"

namespace tavo::shell {

int setupCommand() { return setup::setupCommand(); }

int viewCommand() { return viewer::viewCommand(); }

int editCommand() { return editor::editMenu(); }
// The Print command arrives with its module; until then it returns to the
// menu bar at once.
int printCommand() { return 0; }

}  // namespace tavo::shell

/*
 * Forwards four commands of the menu bar to their modules and passes each result back unchanged.
 */
#include "shell/commands.h"

#include "editor/editor.h"
#include "print/print.h"
#include "setup/setup_menu.h"
#include "viewer/viewer.h"

namespace tavo::shell {

int setupCommand() { return setup::setupCommand(); }
int viewCommand() { return viewer::viewCommand(); }
int editCommand() { return editor::editMenu(); }
int printCommand() { return print::printMenu(); }

}  // namespace tavo::shell

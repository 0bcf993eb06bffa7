/*
 * Draws the main menu bar and drives the program from it. Each pass takes a result, either a key
 * the last command handed back or a new one from the bar, turns it into a command number and runs
 * that command. Whatever the command returns waits in pendingResult for the next pass, so an arrow
 * key pressed in one pull-down can open its neighbour without stopping at the bar.
 */
#include "shell/main_menu.h"

#include "editor/editor.h"
#include "print/print.h"
#include "screen/help_pages.h"
#include "screen/hints.h"
#include "screen/messages.h"
#include "screen/screen.h"
#include "setup/display.h"
#include "setup/file_state.h"
#include "setup/session.h"
#include "shell/commands.h"
#include "shell/logo.h"
#include "shell/program.h"
#include "shell/state.h"
#include "terminal/keys.h"
#include "viewer/viewer.h"

namespace tavo::shell {

namespace {

constexpr std::string_view BAR_ITEMS =
    "    setUp     ~     View     ~     Edit     ~    Print     ~     eXit~";

int runCommand(int command) {
  switch (command) {
    case COMMAND_SETUP: return setup::setupCommand();
    case COMMAND_VIEW: return viewer::viewCommand();
    case COMMAND_EDIT: return editor::editMenu();
    case COMMAND_PRINT: return print::printMenu();
    default: return exitMenu();
  }
}

}  // namespace

std::string menuBarItems() {
  // The indexes below depend on the exact spelling of BAR_ITEMS: every item but the last is 14
  // characters and a ~, so View's item starts at 15 and, after five blanks, its letter is at 20.
  std::string items(BAR_ITEMS);
  bool selected = setup::fileSelected();
  // The hot letters of View, Edit and Print.
  items[20] = selected ? 'V' : 'v';
  items[35] = selected ? 'E' : 'e';
  items[49] = selected ? 'P' : 'p';
  return items;
}

void layoutMenuBar() { screen::windowOp(screen::MW_LAYOUT, state().bar, {}, menuBarItems()); }

void drawMenuBar() {
  ShellState& s = state();
  if (!setup::fileSelected()) setup::drawTitleLine();
  if (screen::windowOp(screen::MW_OPEN, s.bar, {}, menuBarItems()) != 0) return;
  if (s.commandNumber != 0) {
    s.bar.current = static_cast<int16_t>(s.commandNumber);
    screen::windowOp(screen::MW_SHOW_CURRENT, s.bar);
  }
  screen::windowOp(screen::MW_CLOSE_KEEP, s.bar);
}

uint16_t runMenuBar() {
  ShellState& s = state();
  screen::fillDesktop(4, 17);
  setup::showFileInfo();
  drawMenuBar();
  s.bar.current = static_cast<int16_t>(s.commandNumber);
  screen::windowOp(screen::MW_SHOW_CURRENT, s.bar);
  drawLogo();
  screen::setHelpContext(screen::HELP_MAIN_BAR);
  screen::showKeyHints(screen::HINT_MAIN_BAR);
  animateLogo();
  auto result = static_cast<uint16_t>(screen::windowOp(screen::MW_RUN_BAR, s.bar));
  // Leaving the bar without an item counts as choosing Exit, so a result of 0 does not decode to
  // no command.
  if (s.bar.current == 0) s.bar.current = COMMAND_EXIT;
  return result;
}

// A low byte of 0 means a scan code, or a plain choice when the high byte is 0 too. The arrows
// wrap: left from 1 gives Exit, right from 5 gives Setup. A return of 0 means the key is no
// command.
int decodeResult(uint16_t result, int current) {
  int high = screen::handedBackScan(result);
  int low = screen::handedBackChar(result);
  if (low == 0) {
    switch (high) {
      case 0: return current;
      case terminal::SCAN_ALT_E: return COMMAND_EDIT;
      case terminal::SCAN_ALT_U: return COMMAND_SETUP;
      case terminal::SCAN_ALT_P: return COMMAND_PRINT;
      case terminal::SCAN_ALT_X: return COMMAND_EXIT;
      case terminal::SCAN_ALT_V: return COMMAND_VIEW;
      case terminal::SCAN_F10: return COMMAND_EXIT;
      case terminal::SCAN_LEFT: return current - 1 < 1 ? COMMAND_EXIT : current - 1;
      case terminal::SCAN_RIGHT: return current + 1 > 5 ? COMMAND_SETUP : current + 1;
      default: return 0;
    }
  }
  switch (low) {
    case terminal::KEY_ESC:
    case 'X':
    case 'x': return COMMAND_EXIT;
    case 'E':
    case 'e': return COMMAND_EDIT;
    case 'P':
    case 'p': return COMMAND_PRINT;
    case 'U':
    case 'u': return COMMAND_SETUP;
    case 'V':
    case 'v': return COMMAND_VIEW;
    default: return 0;
  }
}

void mainLoopPass() {
  ShellState& s = state();
  // A handed-back arrow is decoded relative to the command that returned it; runMenuBar, which
  // would set this, is skipped then.
  s.bar.current = static_cast<int16_t>(s.commandNumber);
  s.choiceMade = true;
  if (s.pendingResult == 0) s.pendingResult = runMenuBar();
  int command = decodeResult(s.pendingResult, s.bar.current);
  // Cleared before the test below, or a key that is no command would be decoded again on every
  // pass.
  s.pendingResult = 0;
  if (command == 0) {
    s.choiceMade = false;
    return;
  }
  s.bar.current = static_cast<int16_t>(command);
  // An item and its ~ take 15 characters, so command 3 is at left + 30.
  s.commandColumn = s.bar.left + (command - 1) * 15;
  s.commandNumber = command;
  // Highlights the item by commandNumber, which must therefore be set first.
  drawMenuBar();
  s.pendingResult = static_cast<uint16_t>(runCommand(command));
}

void mainLoop() {
  for (;;) mainLoopPass();
}

}  // namespace tavo::shell

/*
 * Gives the print module's three windows their style, size and colour, and keeps them registered
 * as scheme windows for the lifetime of the state.
 */
#include "print/state.h"

#include "base/module_impl.h"
#include "setup/display.h"

namespace tavo::print {

PrintState::PrintState() {
  printMenu.style = screen::MW_STYLE_DOUBLE_SHADOW;
  printMenu.left = 48;
  printMenu.top = 3;
  printMenu.rows = 4;
  printMenu.fillColor = screen::SCHEME_SELECTOR;
  // No position is set here: runRangeDialog derives it from the menu's, 48 + 2 and 3 + 3.
  rangeWindow.style = screen::MW_STYLE_SINGLE_SHADOW;
  rangeWindow.rows = 2;
  rangeWindow.fillColor = screen::SCHEME_SELECTOR;
  diskQuestion.style = screen::MW_STYLE_SINGLE_SHADOW;
  diskQuestion.left = 46;
  diskQuestion.top = 8;
  diskQuestion.rows = 2;
  diskQuestion.fillColor = screen::SCHEME_SELECTOR;
  setup::registerSchemeWindow(printMenu, 0);
  setup::registerSchemeWindow(rangeWindow, 0);
  setup::registerSchemeWindow(diskQuestion, 0);
}

PrintState::~PrintState() {
  // The members still exist while the destructor's body runs.
  for (const screen::MenuWindow* w : {&printMenu, &rangeWindow, &diskQuestion})
    setup::unregisterSchemeWindow(*w);
}

}  // namespace tavo::print

template class tavo::base::ModuleState<tavo::print::PrintState>;

/*
 * Gives the message and activity windows their starting style, column and colour-scheme selector,
 * which resolveColours replaces with real colours when they are opened.
 */
#include "screen/state.h"

#include "base/module_impl.h"

namespace tavo::screen {

ScreenState::ScreenState() {
  messageWindow.style = MW_STYLE_SINGLE_SHADOW;
  messageWindow.left = 2;
  messageWindow.fillColor = SCHEME_SELECTOR + 4;
  activityWindow.style = MW_STYLE_SINGLE_SHADOW;
  activityWindow.left = 2;
  activityWindow.rows = 1;
  activityWindow.fillColor = SCHEME_SELECTOR + 3;
}

}  // namespace tavo::screen

template class tavo::base::ModuleState<tavo::screen::ScreenState>;

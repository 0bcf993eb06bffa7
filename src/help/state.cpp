#include "help/state.h"

#include "base/module_impl.h"
#include "setup/display.h"

namespace tavo::help {

HelpState::HelpState() {
  frame.style = screen::MW_STYLE_DOUBLE_RULES_SHADOW;
  frame.left = 2;
  frame.fillColor = screen::SCHEME_SELECTOR + 4;
  text.style = screen::MW_STYLE_UNFRAMED;
  text.left = 4;
  text.fillColor = screen::SCHEME_SELECTOR + 4;
  // The text window follows the messaGes colour when the display settings
  // are applied; the frame keeps the colours of its first opening.
  setup::registerSchemeWindow(text, 4);
}

}  // namespace tavo::help

template class tavo::base::ModuleState<tavo::help::HelpState>;

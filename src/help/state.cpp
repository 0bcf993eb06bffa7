#include "help/state.h"

#include "base/module_impl.h"
#include "help/help.h"
#include "screen/messages.h"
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
  // The viewer answers F1 wherever a key is read; it shows nothing until
  // the help file is open.
  screen::setHelpHook(showHelp);
}

HelpState::~HelpState() {
  screen::setHelpHook(nullptr);
  setup::unregisterSchemeWindow(text);
}

}  // namespace tavo::help

template class tavo::base::ModuleState<tavo::help::HelpState>;

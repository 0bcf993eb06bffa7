#include "shell/state.h"

#include "setup/display.h"
#include "shell/commands.h"
#include "shell/logo.h"
#include "shell/main_menu.h"
#include "storage/faults.h"
#include "terminal/host.h"

namespace tavo::shell {

namespace {

constexpr std::string_view DEVICE_ERROR_LINE = " xxxxxxx NOT READY. \xBA [R]etry \xB3 [A]bort \xB3";
}  // namespace

ShellState::ShellState() : deviceErrorLine(DEVICE_ERROR_LINE) {
  bar.style = screen::MW_STYLE_UNFRAMED_SHADOW;
  bar.left = 3;
  bar.top = 2;
  bar.rows = 1;
  bar.fillColor = screen::SCHEME_SELECTOR + 1;
  logo.style = screen::MW_STYLE_UNFRAMED;
  logo.left = 3;
  logo.top = 18;
  logo.rows = 6;
  logo.fillColor = screen::SCHEME_SELECTOR + 2;
  exitMenu.style = screen::MW_STYLE_DOUBLE_SHADOW;
  exitMenu.left = 56;
  exitMenu.top = 3;
  exitMenu.fillColor = screen::SCHEME_SELECTOR;
  setup::registerSchemeWindow(bar, 1);
  setup::registerSchemeWindow(logo, 2);
  setup::registerSchemeWindow(exitMenu, 0);
  setup::installMainScreenParts({layoutMenuBar, layoutLogo, drawLogo, animateLogo, drawMenuBar});
  // During start-up a device that is not ready is not asked about: the
  // operation fails as without a handler.
  storage::setDeviceErrorHandler(
      [](bool isDisk) { return state().startedUp && deviceErrorHandler(isDisk); });
  // A leave asked for at the host's too-small notice goes the way eXit does.
  terminal::host().setLeaveHandler([] { quitProgram(); });
}

ShellState::~ShellState() {
  terminal::host().setLeaveHandler(nullptr);
  storage::setDeviceErrorHandler(nullptr);
  setup::removeMainScreenParts();
  for (const screen::MenuWindow* w : {&bar, &logo, &exitMenu}) setup::unregisterSchemeWindow(*w);
}

}  // namespace tavo::shell

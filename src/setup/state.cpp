#include "setup/state.h"

#include "base/module_impl.h"
#include "picker/picker.h"
#include "screen/activity.h"
#include "screen/hints.h"
#include "screen/messages.h"
#include "setup/file_state.h"

namespace tavo::setup {

namespace {
// "╡ TAVO-REX Management Utility Program ╞══════╡ Started at═►mm-dd-yy hh:mm ╞",
// 75 characters, the start time from column 59 of the text.
constexpr std::string_view BANNER =
    "\xB5 TAVO-REX Management Utility Program \xC6\xCD\xCD\xCD\xCD\xCD\xCD\xB5 Started "
    "at\xCD\x10mm-dd-yy hh:mm \xC6";
static_assert(BANNER.size() == 75 && BANNER.substr(59, 14) == "mm-dd-yy hh:mm");
}  // namespace

SetupState::SetupState() {
  display.background.style = screen::MW_STYLE_DOUBLE_RULES;
  display.background.left = 1;
  display.background.top = 1;
  display.background.rows = 22;
  display.background.fillColor = screen::SCHEME_SELECTOR + 2;
  display.banner = std::string(BANNER);
  display.loadingHint = std::string(screen::HINT_LOADING);
  display.schemeWindows.push_back({&display.background, 2});
  display.schemeWindows.push_back({&setupMenu, 0});
  // The windows of the modules below whose colours come from the scheme.
  display.schemeWindows.push_back({&screen::messageBoxWindow(), 4});
  display.schemeWindows.push_back({&screen::activityWindow(), 3});
  display.schemeWindows.push_back({&picker::pickListWindow(), 7});
  setupMenu.style = screen::MW_STYLE_DOUBLE_SHADOW;
  setupMenu.rows = 5;
  setupMenu.fillColor = screen::SCHEME_SELECTOR;
}

FileState::FileState() : viewTitle("\xB4 FILE\xCD\x10" + std::string(65, '\xC4')) {}

}  // namespace tavo::setup

template class tavo::base::ModuleState<tavo::setup::SetupState>;

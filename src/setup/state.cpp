#include "setup/state.h"

#include <cassert>

#include "screen/hints.h"

namespace tavo::setup {

namespace {
SetupState* g_state = nullptr;

// "╡ TAVO-REXagement Utility Program ╞══════════╡ Started at═►mm-dd-yy hh:mm ╞"
constexpr std::string_view BANNER =
    "\xB5 TAVO-REXagement Utility Program \xC6\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xB5 Started "
    "at\xCD\x10mm-dd-yy hh:mm \xC6";
}  // namespace

SetupState::SetupState() {
  display.background.style = 2;
  display.background.left = 1;
  display.background.top = 1;
  display.background.rows = 22;
  display.background.fillColor = screen::SCHEME_SELECTOR + 2;
  display.banner = std::string(BANNER);
  display.loadingHint = std::string(screen::HINT_LOADING);
  display.schemeWindows.push_back({&display.background, 2});
  display.schemeWindows.push_back({&setupMenu, 0});
  file.viewTitle = "\xB4 FILE\xCD\x10" + std::string(65, '\xC4');
  setupMenu.style = 13;
  setupMenu.rows = 5;
  setupMenu.fillColor = screen::SCHEME_SELECTOR;
}

SetupState& state() {
  assert(g_state != nullptr && "no setup state bound");
  return *g_state;
}

void bindState(SetupState* s) { g_state = s; }

}  // namespace tavo::setup

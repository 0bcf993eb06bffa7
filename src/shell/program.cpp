/*
 * Connects a Program's members to the pointers through which the modules reach their state, and
 * hooks the shell's windows and drawing functions into the display setup. The constructor binds
 * first and registers afterwards; the destructor clears the same bindings in reverse order.
 * Between the two, state() hands out the bound ShellState.
 */
#include "shell/program.h"

#include <cassert>

#include "screen/activity.h"
#include "screen/messages.h"
#include "setup/display.h"
#include "shell/logo.h"
#include "shell/main_menu.h"

namespace tavo::shell {

namespace {
ShellState* g_state = nullptr;

constexpr std::string_view DEVICE_ERROR_LINE = " xxxxxxx NOT READY. \xBA [R]etry \xB3 [A]bort \xB3";
}  // namespace

// The offsets from SCHEME_SELECTOR repeat the numbers the Program constructor registers these
// windows under (bar 1, logo 2, exitMenu 0), so change both together.
ShellState::ShellState() : deviceErrorLine(DEVICE_ERROR_LINE) {
  bar.style = 20;
  bar.left = 3;
  bar.top = 2;
  bar.rows = 1;
  bar.fillColor = screen::SCHEME_SELECTOR + 1;
  logo.style = 21;
  logo.left = 3;
  logo.top = 18;
  logo.rows = 6;
  logo.fillColor = screen::SCHEME_SELECTOR + 2;
  exitMenu.style = 13;
  exitMenu.left = 56;
  exitMenu.top = 3;
  exitMenu.fillColor = screen::SCHEME_SELECTOR;
}

ShellState& state() {
  assert(g_state != nullptr && "no shell state bound");
  return *g_state;
}

void bindState(ShellState* s) { g_state = s; }

Program::Program(platform::Host& h) : host(h) {
  platform::bindHost(&host);
  screen::bindState(&screen);
  picker::bindState(&picker);
  setup::bindState(&setup);
  bindState(&shell);
  setup::registerSchemeWindow(shell.bar, 1);
  setup::registerSchemeWindow(shell.logo, 2);
  setup::registerSchemeWindow(shell.exitMenu, 0);
  setup::registerSchemeWindow(screen.messageWindow, 4);
  setup::registerSchemeWindow(screen.activityWindow, 3);
  setup::registerSchemeWindow(picker.pickList, 7);
  setup.display.layoutHooks.emplace_back(layoutMenuBar);
  setup.display.lateLayoutHooks.emplace_back(layoutLogo);
  setup.display.drawLogo = drawLogo;
  setup.display.animateLogo = animateLogo;
  setup.display.drawMenuBar = drawMenuBar;
}

// This body runs before the members are destroyed, so the bindings are cleared while the records
// still exist.
Program::~Program() {
  bindState(nullptr);
  setup::bindState(nullptr);
  picker::bindState(nullptr);
  screen::bindState(nullptr);
  platform::bindHost(nullptr);
}

}  // namespace tavo::shell

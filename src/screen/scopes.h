// Scopes that undo themselves: a window opened for the life of an object
// and closed on every way out, a key-hint line and help context saved and
// put back, and the "Please Wait" flag turned off and back on.
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>

#include "screen/window.h"

namespace tavo::screen {

// What every scope shares: one left because the program is ending (the
// headless host's exit, thrown through it) undoes nothing, since a real
// exit never returns and nothing is drawn after it.
class ScopeBase {
 protected:
  bool programEnding() const { return std::uncaught_exceptions() > exceptions_; }

 private:
  int exceptions_ = std::uncaught_exceptions();
};

class WindowScope : ScopeBase {
 public:
  // Opens the window; opened() tells whether it could be.
  WindowScope(MenuWindow& window, std::string_view title = {}, std::string_view items = {});
  ~WindowScope();
  WindowScope(const WindowScope&) = delete;
  WindowScope& operator=(const WindowScope&) = delete;

  bool opened() const { return result_ == 0; }
  // The MW_OPEN result: 0, 2 too wide, 3 no memory.
  int16_t openResult() const { return result_; }
  // The window is closed without restoring what it covered (MW_CLOSE_KEEP).
  void keep() { keep_ = true; }
  // Closes it now (restoring, unless keep() was called).
  void close();

 private:
  MenuWindow& window_;
  int16_t result_;
  bool keep_ = false;
};

// Saves the key-hint line and the help context (page and screen); the
// destructor puts both back.
class HintScope : ScopeBase {
 public:
  HintScope();
  ~HintScope();
  HintScope(const HintScope&) = delete;
  HintScope& operator=(const HintScope&) = delete;

 private:
  uint16_t page_;
  uint16_t screen_;
};

// Saves the "Please Wait" flag and turns it off; the destructor puts the
// saved flag back and, when it is on, shows "Please Wait" again.
class PleaseWaitScope : ScopeBase {
 public:
  PleaseWaitScope();
  ~PleaseWaitScope();
  PleaseWaitScope(const PleaseWaitScope&) = delete;
  PleaseWaitScope& operator=(const PleaseWaitScope&) = delete;
};

// Turns "Please Wait" off while a command runs and on again when it ends,
// whatever it was before.
class PleaseWaitOff : ScopeBase {
 public:
  PleaseWaitOff();
  ~PleaseWaitOff();
  PleaseWaitOff(const PleaseWaitOff&) = delete;
  PleaseWaitOff& operator=(const PleaseWaitOff&) = delete;
};

}  // namespace tavo::screen

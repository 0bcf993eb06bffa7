// Scopes that undo themselves: a window opened for the life of an object
// and closed on every way out, and a key-hint line and help context saved
// and put back.
#pragma once

#include <cstdint>
#include <string_view>

#include "screen/window.h"

namespace tavo::screen {

class WindowScope {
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
class HintScope {
 public:
  HintScope();
  ~HintScope();
  HintScope(const HintScope&) = delete;
  HintScope& operator=(const HintScope&) = delete;

 private:
  uint16_t page_;
  uint16_t screen_;
};

}  // namespace tavo::screen

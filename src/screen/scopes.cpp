/*
 * Pairs each screen change made in a constructor with its undoing in the destructor, which is
 * skipped while the program is ending.
 */
#include "screen/scopes.h"

#include "screen/messages.h"

namespace tavo::screen {

WindowScope::WindowScope(MenuWindow& window, std::string_view title, std::string_view items)
    : window_(window), result_(windowOp(MW_OPEN, window, title, items)) {}

WindowScope::~WindowScope() {
  if (!programEnding()) close();
}

void WindowScope::close() {
  if (result_ != 0 || !window_.isOpen) return;
  windowOp(keep_ ? MW_CLOSE_KEEP : MW_CLOSE, window_);
  // No longer 0, so the destructor's call after an early close does nothing.
  result_ = -1;
}

HintScope::HintScope() : page_(helpPage()), screen_(helpScreen()) { saveHintLine(); }

HintScope::~HintScope() {
  if (programEnding()) return;
  restoreHintLine();
  // The page goes first because setHelpContext resets the screen to 0.
  setHelpContext(page_);
  setHelpScreen(screen_);
}

PleaseWaitScope::PleaseWaitScope() { pushPleaseWait(); }
PleaseWaitScope::~PleaseWaitScope() {
  if (!programEnding()) popPleaseWait();
}

PleaseWaitOff::PleaseWaitOff() { setPleaseWait(0); }
PleaseWaitOff::~PleaseWaitOff() {
  if (!programEnding()) setPleaseWait(-1);
}

}  // namespace tavo::screen

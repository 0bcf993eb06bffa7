/*
 * Shows the newest running operation in one shared window and keeps the numbers of those beneath
 * it on a stack. Starting an operation closes the window and opens it with the new text;
 * ACTIVITY_DONE closes it and brings back the message below, if there is one.
 */
#include "screen/activity.h"

#include "screen/messages.h"
#include "screen/state.h"
#include "screen/window.h"

namespace tavo::screen {

namespace {

constexpr std::string_view ACTION_TITLE = "\xB4 ACTION \xC3";  // ┤ ACTION ├
constexpr int MESSAGE_COUNT = 24;

std::string_view messageText(int number) {
  switch (number) {
    case ACTIVITY_PRINT: return " Print        /       ~";
    case ACTIVITY_READ_DIRECTORY: return " Read Directory ~";
    case ACTIVITY_SEARCH: return " Search    % ~";
    case ACTIVITY_EDIT: return " Change    % ~";
    default: return " ~";
  }
}

void openFor(int number) {
  MenuWindow& w = state().activityWindow;
  w.top = HINT_ROW - 5;
  windowOp(MW_OPEN, w, ACTION_TITLE, messageText(number));
}

}  // namespace

void activity(int command) {
  ScreenState& s = state();
  if (command == ACTIVITY_DONE) {
    // With 16 levels, a 17th start makes the depth 17; its end only lowers that to 16, whose
    // message is still showing.
    if (s.activityDepth > ACTIVITY_LEVELS) {
      // A level that was never shown: the window stays as it is.
      --s.activityDepth;
    } else if (s.activityDepth > 0) {
      windowOp(MW_CLOSE, s.activityWindow);
      --s.activityDepth;
      if (s.activityDepth > 0) openFor(s.activityStack[s.activityDepth]);
    }
    return;
  }
  if (command == ACTIVITY_DISABLE) {
    s.activityEnabled = false;
    return;
  }
  if (command == ACTIVITY_ENABLE) {
    s.activityEnabled = true;
    return;
  }
  if (!s.activityEnabled || command < 0 || command >= MESSAGE_COUNT) return;
  // The stack holds 16 messages; deeper ones are counted, so that their
  // matching 119 pops nothing else, but not shown.
  if (s.activityDepth >= ACTIVITY_LEVELS) {
    ++s.activityDepth;
    return;
  }
  if (s.activityDepth > 0) windowOp(MW_CLOSE, s.activityWindow);
  ++s.activityDepth;
  // Messages occupy indexes 1 to ACTIVITY_LEVELS, so the depth is also the index of the one shown.
  s.activityStack[s.activityDepth] = command;
  openFor(command);
}

int activityDepth() { return state().activityDepth; }

MenuWindow& activityWindow() { return state().activityWindow; }

int percentDone(int64_t done, int64_t total) {
  // An empty total counts as finished, which also keeps zero out of the division.
  if (total <= 0 || done >= total) return 100;
  if (done <= 0) return 0;
  // The product can exceed 64 bits. The division rounds down: 999 of 1000 gives 99.
  return static_cast<int>(static_cast<__int128>(done) * 100 / total);
}

}  // namespace tavo::screen

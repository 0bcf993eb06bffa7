#include "editor/progress.h"

#include <cstdio>

#include "screen/activity.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "terminal/host.h"

namespace tavo::editor {

namespace {

// The indicator's figure is updated at most this often.
constexpr auto UPDATE_EVERY = std::chrono::milliseconds(100);
constexpr int FIGURE_OFFSET = 9;

}  // namespace

ActivityProgress::ActivityProgress(int64_t total, std::chrono::milliseconds showAfter)
    : total_(total), showAfter_(showAfter), start_(std::chrono::steady_clock::now()) {}

ActivityProgress::~ActivityProgress() {
  if (pushed_) screen::activity(screen::ACTIVITY_DONE);
}

Progress ActivityProgress::callback() {
  return [this](int64_t done) {
    step(done);
    return true;
  };
}

void ActivityProgress::step(int64_t done) {
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < showAfter_ || (shown_ && now - last_ < UPDATE_EVERY)) return;
  last_ = now;
  if (!shown_) {
    // While the indicator is off nothing is pushed, and nothing is popped.
    const int depth = screen::activityDepth();
    screen::activity(screen::ACTIVITY_EDIT);
    pushed_ = screen::activityDepth() > depth;
    shown_ = true;
  }
  const screen::MenuWindow& w = screen::activityWindow();
  if (w.isOpen && total_ > 0) {
    char figure[8];
    const int64_t percent = screen::percentDone(done, total_);
    std::snprintf(figure, sizeof figure, "%3d", static_cast<int>(percent));
    for (int i = 0; i < 3; ++i) {
      screen::putCell(w.left + FIGURE_OFFSET + i, w.top + 1, static_cast<uint8_t>(w.barColor),
                      static_cast<uint8_t>(figure[i]));
    }
  }
  // The engine reads no keys, so nothing else brings the indicator (or a
  // resize of the terminal) to the screen while it runs.
  terminal::host().present();
}

}  // namespace tavo::editor

// Internal to the editor: the activity indicator for an engine that runs
// longer than a moment, with the share of the work done.
#pragma once

#include <chrono>
#include <cstdint>

#include "editor/engines.h"

namespace tavo::editor {

class ActivityProgress {
 public:
  // The indicator appears once the work has run this long.
  static constexpr std::chrono::milliseconds SHOW_AFTER{300};

  // `total` is the count of bytes the engine reports at its end.
  explicit ActivityProgress(int64_t total, std::chrono::milliseconds showAfter = SHOW_AFTER);
  ~ActivityProgress();
  ActivityProgress(const ActivityProgress&) = delete;
  ActivityProgress& operator=(const ActivityProgress&) = delete;

  // For the engine: never asks it to stop, so a file is never left half
  // moved.
  Progress callback();

 private:
  void step(int64_t done);

  int64_t total_;
  std::chrono::milliseconds showAfter_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_{};
  bool shown_ = false;
  bool pushed_ = false;
};

}  // namespace tavo::editor

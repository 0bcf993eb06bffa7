// Internal to the viewer: its program-wide state, the view window, the
// block buffer and the marker row; one record owned by the program object
// (through ViewerModule) and reached through state().
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "base/bound.h"
#include "screen/window.h"
#include "viewer/layout.h"

namespace tavo::viewer {

struct ViewerState : base::Bound<ViewerState> {
  screen::MenuWindow window;
  std::array<uint8_t, BLOCK_BYTES> block{};
  int bytesRead = 0;
  // The block row the marker was last drawn on, or -1 when none is shown.
  int markerShown = -1;
  // True while the frame's bottom border shows the first row's offset.
  bool offsetLabelShown = false;
  // F8 and F9: installed by the editor, which keeps the undo record.
  std::function<void(bool redo)> undoHook;
  // Set whenever View or Edit puts the current position at the start of
  // the file; the search module takes it over when it is wired in.

  ViewerState();
  ~ViewerState();
};

inline ViewerState& state() { return ViewerState::instance(); }

}  // namespace tavo::viewer

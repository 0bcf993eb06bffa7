// Internal to the help module: its program-wide state, one record owned by
// the program object (through HelpModule) and reached through state(): the
// help file and its index, the page loaded in the viewer and the viewer's
// two windows.
#pragma once

#include <string>

#include "base/bound.h"
#include "help/help.h"
#include "help/help_file.h"
#include "screen/window.h"

namespace tavo::help {

// No page is loaded.
inline constexpr int NO_PAGE = -1;

struct HelpState : base::Bound<HelpState> {
  HelpSource source = HelpSource::Search;
  std::string sourcePath;
  // The path the help file was opened from (empty when none was).
  std::string path;
  HelpReader reader;

  int loadedPage = NO_PAGE;
  PageLayout page;
  // The frame's title: "╡ Help Page x ═►", the page title, "╞".
  std::string frameTitle;
  screen::MenuWindow frame;
  screen::MenuWindow text;

  HelpState();
  ~HelpState();
};

inline HelpState& state() { return HelpState::instance(); }

// The scroll bar in a column from a row over n rows, for screen `screen`
// of `screens`.
void drawScrollBar(int column, int row, int n, int screen, int screens);

}  // namespace tavo::help

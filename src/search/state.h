// Internal to the search module: the search settings kept for the whole
// run, the set-up form's window and the work buffer of the operations,
// owned by the program object through SearchModule.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/bound.h"
#include "screen/help_pages.h"
#include "screen/messages.h"
#include "screen/window.h"
#include "search/engine.h"
#include "search/search.h"

namespace tavo::search {

// Points F1 at a screen of the search page, the one set of help screens
// for the form and its operations wherever they were opened from.
inline void showSearchHelp(int screen) {
  screen::setHelpContext(screen::HELP_SEARCH);
  screen::setHelpScreen(screen);
}

struct SearchState : base::Bound<SearchState> {
  std::string searchString;
  std::string replacement;
  // Taken from the /S option at the first use, then kept here.
  bool caseSensitive = true;
  bool caseTaken = false;
  bool searchFromHere = false;
  ReplaceRunner replaceRunner;
  ResultText replaceResultText;
  SearchKey preparedKey;
  screen::MenuWindow form;
  // The operations' chunk size; tests make it small to cross chunk edges.
  int64_t chunkSize = SEARCH_CHUNK;
  // How find and count spread over the cores; tests make the ranges small.
  Spread spread;
  std::vector<uint8_t> buffer;

  SearchState();
  ~SearchState();
};

inline SearchState& state() { return SearchState::instance(); }

// The case setting, taken from the /S option the first time it is needed.
bool& caseSetting();

}  // namespace tavo::search

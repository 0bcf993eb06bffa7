/*
 * Gives the view window its fixed place and colour, and ties its scheme registration to the
 * record's lifetime.
 */
#include "viewer/state.h"

#include "base/module_impl.h"
#include "setup/display.h"

namespace tavo::viewer {

namespace {

// The view window's colour class ("View").
constexpr int VIEW_SCHEME_ENTRY = 5;

}  // namespace

ViewerState::ViewerState() {
  window.style = screen::MW_STYLE_SINGLE_SHADOW;
  window.left = 2;
  window.top = 3;
  window.rows = BLOCK_ROWS;
  window.fillColor = screen::SCHEME_SELECTOR + VIEW_SCHEME_ENTRY;
  setup::registerSchemeWindow(window, VIEW_SCHEME_ENTRY);
}

// The window member still exists while this body runs, so it can be unregistered here.
ViewerState::~ViewerState() { setup::unregisterSchemeWindow(window); }

}  // namespace tavo::viewer

template class tavo::base::ModuleState<tavo::viewer::ViewerState>;

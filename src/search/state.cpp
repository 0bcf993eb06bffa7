/*
 * Builds the set-up form's window with the search state and fills in the case setting on first
 * request.
 */
#include "search/state.h"

#include "base/module_impl.h"
#include "setup/display.h"
#include "setup/session.h"

namespace tavo::search {

namespace {
constexpr int FORM_LEFT = 5;
constexpr int FORM_SCHEME_ENTRY = 6;  // "data Entry"
}  // namespace

SearchState::SearchState() {
  form.style = screen::MW_STYLE_DOUBLE_RULES_SHADOW;
  form.left = FORM_LEFT;
  form.rows = 2;
  form.fillColor = static_cast<uint16_t>(screen::SCHEME_SELECTOR + FORM_SCHEME_ENTRY);
  setup::registerSchemeWindow(form, FORM_SCHEME_ENTRY);
}

// The body runs before the members are destroyed, so `form` still exists when its registration
// ends.
SearchState::~SearchState() { setup::unregisterSchemeWindow(form); }

// Returns a reference, so a caller's change sticks: once `caseTaken` is set, the option isn't read
// again.
bool& caseSetting() {
  SearchState& s = state();
  if (!s.caseTaken) {
    s.caseSensitive = setup::caseSensitiveOption();
    s.caseTaken = true;
  }
  return s.caseSensitive;
}

}  // namespace tavo::search

// Instantiated here because search.h only forward-declares SearchState.
template class tavo::base::ModuleState<tavo::search::SearchState>;

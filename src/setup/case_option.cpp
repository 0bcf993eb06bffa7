/*
 * Reads and writes one case-sensitivity flag held in the shared setup state.
 */
#include "setup/session.h"
#include "setup/state.h"

namespace tavo::setup {

bool caseSensitiveOption() { return state().options.caseSensitive; }

void setCaseSensitiveOption(bool caseSensitive) { state().options.caseSensitive = caseSensitive; }

}  // namespace tavo::setup

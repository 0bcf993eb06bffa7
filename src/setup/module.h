// The setup module's state as the program object holds it; the file state
// is public (setup/file_state.h) and held beside it.
#pragma once

#include "base/module.h"

namespace tavo::setup {

struct SetupState;
using SetupModule = base::ModuleState<SetupState>;

}  // namespace tavo::setup

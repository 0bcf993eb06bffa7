// The search module's state as the program object holds it.
#pragma once

#include "base/module.h"

namespace tavo::search {

struct SearchState;
using SearchModule = base::ModuleState<SearchState>;

}  // namespace tavo::search

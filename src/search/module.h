// The search module's state as the program object holds it.
#pragma once

#include "platform/module.h"

namespace tavo::search {

struct SearchState;
using SearchModule = platform::ModuleState<SearchState>;

}  // namespace tavo::search

// The screen kit's state as the program object holds it.
#pragma once

#include "base/module.h"

namespace tavo::screen {

struct ScreenState;
using ScreenModule = base::ModuleState<ScreenState>;

}  // namespace tavo::screen

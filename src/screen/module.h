// The screen kit's state as the program object holds it.
#pragma once

#include "platform/module.h"

namespace tavo::screen {

struct ScreenState;
using ScreenModule = platform::ModuleState<ScreenState>;

}  // namespace tavo::screen

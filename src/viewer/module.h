// The viewer's state as the program object holds it.
#pragma once

#include "platform/module.h"

namespace tavo::viewer {

struct ViewerState;
using ViewerModule = platform::ModuleState<ViewerState>;

}  // namespace tavo::viewer

// The viewer's state as the program object holds it.
#pragma once

#include "base/module.h"

namespace tavo::viewer {

struct ViewerState;
using ViewerModule = base::ModuleState<ViewerState>;

}  // namespace tavo::viewer

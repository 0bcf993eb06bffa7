// The help module's state as the program object holds it.
#pragma once

#include "base/module.h"

namespace tavo::help {

struct HelpState;
using HelpModule = base::ModuleState<HelpState>;

}  // namespace tavo::help

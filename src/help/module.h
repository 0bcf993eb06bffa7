// The help module's state as the program object holds it.
#pragma once

#include "platform/module.h"

namespace tavo::help {

struct HelpState;
using HelpModule = platform::ModuleState<HelpState>;

}  // namespace tavo::help

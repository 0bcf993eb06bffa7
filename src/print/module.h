// The print module's state as the program object holds it.
#pragma once

#include "platform/module.h"

namespace tavo::print {

struct PrintState;
using PrintModule = platform::ModuleState<PrintState>;

}  // namespace tavo::print

// The print module's state as the program object holds it.
#pragma once

#include "base/module.h"

namespace tavo::print {

struct PrintState;
using PrintModule = base::ModuleState<PrintState>;

}  // namespace tavo::print

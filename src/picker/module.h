// The picker's state as the program object holds it.
#pragma once

#include "base/module.h"

namespace tavo::picker {

struct PickerState;
using PickerModule = base::ModuleState<PickerState>;

}  // namespace tavo::picker

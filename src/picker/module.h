// The picker's state as the program object holds it.
#pragma once

#include "platform/module.h"

namespace tavo::picker {

struct PickerState;
using PickerModule = platform::ModuleState<PickerState>;

}  // namespace tavo::picker

#include "screen/state.h"

#include "platform/module_impl.h"

template class tavo::platform::ModuleState<tavo::screen::ScreenState>;

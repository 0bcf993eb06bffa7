#include "screen/state.h"

#include "base/module_impl.h"

template class tavo::base::ModuleState<tavo::screen::ScreenState>;

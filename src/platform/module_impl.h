// The owner's constructor and destructor, included by the one source file
// of a module that defines its state, followed by an explicit
// instantiation: template class platform::ModuleState<ScreenState>;
#pragma once

#include "platform/module.h"

namespace tavo::platform {

template <class State>
ModuleState<State>::ModuleState() : state_(std::make_unique<State>()) {}

template <class State>
ModuleState<State>::~ModuleState() = default;

}  // namespace tavo::platform

// The owner's constructor and destructor, included by the one source file
// of a module that defines its state, followed by an explicit
// instantiation: template class base::ModuleState<ScreenState>;
#pragma once

#include "base/module.h"

namespace tavo::base {

template <class State>
ModuleState<State>::ModuleState() : state_(std::make_unique<State>()) {}

template <class State>
ModuleState<State>::~ModuleState() = default;

}  // namespace tavo::base

// The owner of a module's internal state: a program object (or a test rig)
// holds one ModuleState per module, made in dependency order, without
// seeing the state's fields. The state is defined inside its module, which
// instantiates the owner there (module_impl.h).
#pragma once

#include <memory>

namespace tavo::base {

template <class State>
class ModuleState {
 public:
  ModuleState();
  ~ModuleState();
  ModuleState(const ModuleState&) = delete;
  ModuleState& operator=(const ModuleState&) = delete;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tavo::base

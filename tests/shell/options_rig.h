// The options tests of the whole program: its own start-up runs.
#pragma once

#include <string>
#include <vector>

#include "shell/program.h"
#include "support/options_rig.h"
#include "support/test_program.h"

namespace tavo::test {

struct OptionsRig : OptionsRigOf<TestProgram> {
  void startUp(const std::vector<std::string>& args) override { shell::startUp(args); }
};

}  // namespace tavo::test

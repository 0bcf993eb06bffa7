// The options tests of the modules up to setup, without the shell.
#pragma once

#include <string>
#include <vector>

#include "setup/display.h"
#include "setup/options.h"
#include "setup/session.h"
#include "setup/state.h"
#include "support/options_rig.h"
#include "support/rigs.h"

namespace tavo::test {

struct SetupOptionsRig : OptionsRigOf<SetupRig> {
  // The setup module's part of a start-up: the starting directory and data
  // path recorded, the output device and colours at their defaults, then
  // the options file and the command line applied.
  void startUp(const std::vector<std::string>& args) override {
    setup::recordStartingDirectory();
    setup::setOutputDevice(0);
    setup::setDefaultColours();
    setup::applyDisplaySettings();
    setup::readOptionsFile();
    setup::applyCommandLine(args);
    setup::applyDisplaySettings();
  }
};

}  // namespace tavo::test

// The Setup pull-down: data path, file, monitor, menu colours, save options.
#pragma once

namespace tavo::setup {

// Returns 0, or the key the pull-down handed back (a character, or scan
// code x 256).
int setupCommand();

}  // namespace tavo::setup

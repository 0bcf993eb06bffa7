// The editor on the headless host: the viewer rig with the editor's state.
#pragma once

#include "editor/module.h"
#include "support/viewer_rig.h"

namespace tavo::test {

struct EditorRig : ViewerRig {
  editor::EditorModule editor;
};

}  // namespace tavo::test

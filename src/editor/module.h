// The editor's state as the program object holds it.
#pragma once

#include "base/module.h"

namespace tavo::editor {

struct EditorState;
using EditorModule = base::ModuleState<EditorState>;

}  // namespace tavo::editor

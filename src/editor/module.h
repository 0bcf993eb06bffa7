// The editor's state as the program object holds it.
#pragma once

#include "platform/module.h"

namespace tavo::editor {

struct EditorState;
using EditorModule = platform::ModuleState<EditorState>;

}  // namespace tavo::editor

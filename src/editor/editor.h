// The editor as the shell sees it: the Edit command's menu and what its
// items run. Edit changes the open file byte by byte through the viewer's
// block buffer, inserts and deletes runs of bytes, makes the backup copy
// and changes the case of the whole file.
#pragma once

#include <cstdint>

#include "base/module.h"

namespace tavo::editor {

// The Edit command: its pull-down menu until an item ends it. Returns 0,
// or the key that ended the menu (a character, or scan code x 256), which
// the main loop decodes like a key of the menu bar.
int editMenu();
// Edits the open file one display block at a time until F10 (0) or Alt with
// a letter of the bar (the key handed back, scan code x 256, for the main
// loop to open that command).
int editCommand();
// Asks whether to write a changed block back, and writes it when told to;
// does nothing while the block is unchanged.
void writeBackBlock();
// The forms for Ins and Del in Edit: a run of 00h bytes inserted, or a run
// of bytes deleted, at the byte under the cursor.
void insertBlock();
void deleteBlock();
// Copies the open file to its backup name.
void makeBackup();
// Changes every letter of the file: 1 lower case, 2 upper case, 3 proper
// case.
void globalModify(int kind);

// What Edit's other modules and tests read: the cursor (0-319, an index
// in the block buffer), its row, its column on the screen minus the
// origin's, the side typed on, and whether the block holds typed bytes.
int editCursor();
int editCursorRow();
int editCursorColumn();
bool editHexSide();
bool blockModified();

// The editor's state as the program object holds it.
struct EditorState;
using EditorModule = base::ModuleState<EditorState>;

}  // namespace tavo::editor

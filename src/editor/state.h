// Internal to the editor: its program-wide state, the windows of the Edit
// command and its forms, the cursor, and what the file was like when the
// display block was read; one record owned by the program object (through
// EditorModule) and reached through state().
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/bound.h"
#include "journal/journal.h"
#include "screen/window.h"
#include "storage/files.h"
#include "undo/undo.h"
#include "viewer/layout.h"

namespace tavo::editor {

struct EditorState : base::Bound<EditorState> {
  // The write-back question, the insert and delete form, the Edit menu and
  // the Modification menu.
  screen::MenuWindow question;
  screen::MenuWindow blockForm;
  screen::MenuWindow menu;
  screen::MenuWindow modification;

  int cursor = 0;
  int cursorRow = 0;
  int cursorColumn = 0;
  int nibble = 0;
  bool hexSide = true;
  bool blockModified = false;
  // Set by the write-back when typed bytes were not written (ignored, or
  // the write refused or failed).
  bool changesDropped = false;
  // The question's item when it was last closed; it opens on it again.
  int16_t questionCurrent = 1;

  // The offset the display block was read at, and the file as it was then.
  int64_t blockOffset = 0;
  // The block's bytes as they were read, so that a write-back writes only
  // the bytes the user changed.
  std::array<uint8_t, viewer::BLOCK_BYTES> original{};
  // A later stamp that differs means another program has changed the file.
  storage::File::Stamp stamp;
  // Set once start-up has recovered the journals left behind; from then
  // on opening a file recovers its own journal first.
  bool startUpRecoveryRan = false;

  // Where the journals of the editor's operations live and how often they
  // are flushed, as the program's start builds them.
  journal::Settings journalSettings;
  // Where the undo records live and their limit, and the open file's
  // record while it is open.
  undo::Settings undoSettings;
  undo::Record undoRecord;

  EditorState();
  ~EditorState();
};

inline EditorState& state() { return EditorState::instance(); }

// Reads and draws the display block at the position and notes the file's
// stamp, so that the write-back can tell whether the file changed since.
void readBlockAt(int64_t position);
// The open file's name as messages show it.
std::string shownFile();
// The reason of a result of the engines or their journal, as the user is
// told: what the engine's or the journal's own codes mean, or the system's
// text for an error number.
std::string failureText(int err);
// Shows a failure with the system's reason for error number `err`.
void reportFailure(const std::string& what, int err);
// Refuses a change of a read-only file with a message; true when refused.
bool refuseReadOnly();
// Refuses, with a message, a change to an open file that another program
// replaced or removed on the disk (the change would go to the old copy and
// be lost); true when refused.
bool refuseReplacedFile();

}  // namespace tavo::editor

// The editor on the headless host: the viewer rig with the editor's state.
#pragma once

#include "editor/editor.h"
#include "editor/journaled.h"
#include "support/journal_home.h"
#include "support/viewer_rig.h"

namespace tavo::test {

struct EditorRig : ViewerRig {
  // Journals of the editor's changes go to a directory of the test's own.
  JournalHome journalHome;
  editor::EditorModule editor;

  EditorRig() { editor::setJournalSettings(journalHome.settings()); }
};

}  // namespace tavo::test

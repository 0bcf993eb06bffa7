#include "editor/state.h"

#include <algorithm>

#include "base/module_impl.h"
#include "editor/journaled.h"
#include "editor/undo_run.h"
#include "screen/messages.h"
#include "screen/text.h"
#include "search/search.h"
#include "setup/display.h"
#include "setup/file_state.h"
#include "storage/files.h"
#include "terminal/host.h"
#include "viewer/viewer.h"

namespace tavo::editor {

namespace {

// Colour classes: "Options" for the question and the menus, "data Entry"
// for the insert and delete form.
constexpr int OPTIONS_SCHEME_ENTRY = 0;
constexpr int ENTRY_SCHEME_ENTRY = 6;
constexpr int MESSAGE_PATH_WIDTH = 60;

void schemeWindow(screen::MenuWindow& w, int entry) {
  w.fillColor = static_cast<uint16_t>(screen::SCHEME_SELECTOR + entry);
  setup::registerSchemeWindow(w, entry);
}

}  // namespace

EditorState::EditorState() {
  // Replace all, from View or Edit, runs with the intent journal.
  search::setReplaceRunner(
      [](storage::File& file, std::span<uint8_t> buffer, const search::ChunkHook& hook) {
        const setup::FileState& f = setup::fileState();
        undo::EntryHead head;
        head.kind = undo::Kind::Replace;
        head.search = search::searchString().substr(0, search::SEARCH_KEY_LIMIT);
        head.replacement = search::replacementString().substr(0, head.search.size());
        head.caseSensitive = search::caseSensitive();
        // A replace whose entry may pass the limit asks first, as the
        // other changes do; No, Esc or Esc while counting change nothing.
        const int64_t most = replaceEntryMost(file, head, buffer, hook);
        ChangeEntry entry(head, std::max<int64_t>(most, 0));
        if (most < 0 || !entry.ask()) {
          search::WalkResult none;
          none.stopped = true;
          return none;
        }
        entry.begin();
        search::WalkResult r = journaledReplace(
            state().journalSettings, file, f.fullPath, search::searchString(),
            search::caseSensitive(), search::replacementString(), buffer, hook, entry.recorder());
        entry.end(r.err == 0);
        return r;
      },
      [](int result) { return journal::journalErrorText(result, state().journalSettings); });
  viewer::setUndoHook([](bool redo) { undoKey(redo, false); });
  // A written block's commit is stored before the next key is waited for.
  screen::setKeyWaitHook([] { (void)state().undoRecord.settle(); });
  // And before the program ends, which may come between (a request from
  // outside acted on as a long search looks for Esc).
  terminal::host().setEndHook([] { (void)state().undoRecord.settle(); });
  // A journal of a file opened before start-up recovery has run is left
  // to that recovery.
  setup::fileState().beforeOpen = [](const std::string& path) {
    if (!state().startUpRecoveryRan) return;
    recoverOnOpen(path);
    resolveUndoRecord(path);
  };
  question.style = screen::MW_STYLE_SINGLE_SHADOW;
  question.left = 30;
  question.top = 12;
  question.rows = 2;
  schemeWindow(question, OPTIONS_SCHEME_ENTRY);

  blockForm.style = screen::MW_STYLE_SINGLE_SHADOW;
  blockForm.rows = 2;
  schemeWindow(blockForm, ENTRY_SCHEME_ENTRY);

  menu.style = screen::MW_STYLE_DOUBLE_SHADOW;
  menu.left = 33;
  menu.top = 3;
  menu.rows = 3;
  schemeWindow(menu, OPTIONS_SCHEME_ENTRY);

  modification.style = screen::MW_STYLE_DOUBLE_RULES_SHADOW;
  modification.rows = 4;
  schemeWindow(modification, OPTIONS_SCHEME_ENTRY);
}

EditorState::~EditorState() {
  setup::fileState().beforeOpen = nullptr;
  search::setReplaceRunner(nullptr);
  viewer::setUndoHook(nullptr);
  screen::setKeyWaitHook(nullptr);
  terminal::host().setEndHook(nullptr);
  for (const screen::MenuWindow* w : {&question, &blockForm, &menu, &modification})
    setup::unregisterSchemeWindow(*w);
}

void readBlockAt(int64_t position) {
  EditorState& s = state();
  viewer::showDisplayBlock(position);
  s.blockOffset = position;
  std::copy_n(viewer::blockBuffer().begin(), viewer::BLOCK_BYTES, s.original.begin());
  s.stamp = setup::fileState().file.stamp();
}

std::string shownFile() {
  return screen::fitEnd(screen::displayName(setup::fileState().fullPath), MESSAGE_PATH_WIDTH);
}

std::string failureText(int err) {
  if (base::inDomain(err, base::RESULT_ENGINES)) return engineResultText(err);
  return screen::displayName(journal::journalErrorText(err, state().journalSettings));
}

void reportFailure(const std::string& what, int err) {
  screen::messageBox(" " + what + " " + shownFile() + "~ " + failureText(err) + ". ~");
}

bool refuseReadOnly() {
  const setup::FileState& f = setup::fileState();
  if (f.file.isOpen() && !f.readOnly) return false;
  if (!f.file.isOpen()) {
    screen::messageBox(" No file is open. ~");
  } else {
    screen::messageBox(" " + shownFile() + " is read-only. ~ Nothing was changed. ~");
  }
  return true;
}

bool refuseReplacedFile() {
  const setup::FileState& f = setup::fileState();
  if (!f.file.isOpen() || f.file.isSameFile(f.fullPath)) return false;
  screen::messageBox(" " + shownFile() +
                     " is no longer the file that was opened:~ it was replaced or removed on the "
                     "disk. Nothing was changed. ~");
  return true;
}

void setUndoSettings(undo::Settings settings) { state().undoSettings = std::move(settings); }

void setJournalSettings(journal::Settings settings) {
  state().journalSettings = std::move(settings);
}
const journal::Settings& journalSettings() { return state().journalSettings; }

int editCursor() { return state().cursor; }
int editCursorRow() { return state().cursorRow; }
int editCursorColumn() { return state().cursorColumn; }
bool editHexSide() { return state().hexSide; }
bool blockModified() { return state().blockModified; }

}  // namespace tavo::editor

template class tavo::base::ModuleState<tavo::editor::EditorState>;

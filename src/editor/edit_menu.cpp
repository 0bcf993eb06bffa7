// The Edit command's menu: the backup copy, Edit itself, and the
// Modification menu that changes the case of every letter of the file or
// starts a search and replace.
#include <cerrno>
#include <string>
#include <string_view>

#include "editor/editor.h"
#include "editor/engines.h"
#include "editor/journaled.h"
#include "editor/progress.h"
#include "editor/state.h"
#include "editor/undo_run.h"
#include "screen/help_pages.h"
#include "screen/hints.h"
#include "screen/messages.h"
#include "screen/scopes.h"
#include "screen/text.h"
#include "screen/window.h"
#include "search/search.h"
#include "setup/display.h"
#include "setup/file_state.h"
#include "storage/files.h"

namespace tavo::editor {

namespace {

constexpr std::string_view MENU_ITEMS =
    " Backup before edit~ Edit the file~ Globallly modify   \x10~";
// "╡ Modification ╞"
constexpr std::string_view MODIFICATION_TITLE = "\xB5 Modification \xC6";
constexpr std::string_view MODIFICATION_ITEMS =
    " Lower case the file ~ Upper case the file~ Proper the file~ Search and Replace~";
// "↔" is 1Dh.
constexpr std::string_view HINT_REPLACE =
    "F1-Help F2-Hex/ASC F7-SetReplace F10-Cancel CTRL+END-Clear \x1DInsDelHomeEnd";
constexpr std::string_view MSG_BACKUP_EXISTS =
    " .BK! Backup file already exists.~ Press ESCAPE to cancel the backup, any other key to "
    "replace. ~";

constexpr int ITEM_BACKUP = 1;
constexpr int ITEM_EDIT = 2;
constexpr int ITEM_MODIFY = 3;
constexpr int ITEM_REPLACE = 4;
// The search form's top is then row 10.
constexpr int REPLACE_CURSOR_ROW = 10;
constexpr int MESSAGE_PATH_WIDTH = 60;

std::string shownBackup() {
  return screen::fitEnd(screen::displayName(setup::fileState().backupName), MESSAGE_PATH_WIDTH);
}

void modificationMenu() {
  EditorState& s = state();
  screen::MenuWindow& m = s.modification;
  m.left = static_cast<int16_t>(s.menu.left + s.menu.width + 1);
  m.top = static_cast<int16_t>(s.menu.top + s.menu.current - 1);
  screen::WindowScope window(m, MODIFICATION_TITLE, MODIFICATION_ITEMS);
  if (!window.opened()) return;
  screen::showKeyHints(screen::HINT_SECOND_LEVEL);
  screen::windowOp(screen::MW_RUN, m);
  const int item = m.current;
  if (item >= 1 && item <= 3) {
    globalModify(item);
  } else if (item == ITEM_REPLACE) {
    s.cursorRow = REPLACE_CURSOR_ROW;
    screen::PleaseWaitOff pleaseWait;
    screen::showKeyHints(HINT_REPLACE);
    search::searchSetup(REPLACE_CURSOR_ROW, true);
  }
}

}  // namespace

int editMenu() {
  EditorState& s = state();
  int remembered = setup::fileState().backupMade ? ITEM_EDIT : ITEM_BACKUP;
  int result = 0;
  for (bool done = false; !done;) {
    // A menu that cannot be opened ends the command (the engine has said
    // why) rather than being tried again for ever.
    screen::WindowScope window(s.menu, {}, MENU_ITEMS);
    if (!window.opened()) return 0;
    s.menu.current = static_cast<int16_t>(remembered);
    screen::setHelpContext(screen::HELP_EDIT_MENU);
    // The current item first: showing it puts "Please Wait" back on the
    // hint line, which the menu's hints then replace.
    screen::windowOp(screen::MW_SHOW_CURRENT, s.menu);
    screen::showKeyHints(screen::HINT_PULLDOWN);
    setup::animateMainLogo();
    result = static_cast<uint16_t>(screen::windowOp(screen::MW_RUN_PULLDOWN, s.menu));
    remembered = s.menu.current;
    if (result != 0) {
      done = true;
    } else {
      switch (s.menu.current) {
        case ITEM_BACKUP:
          makeBackup();
          remembered = ITEM_EDIT;
          break;
        case ITEM_EDIT:
          screen::setHelpContext(screen::HELP_EDIT);
          result = editCommand();
          done = true;
          break;
        case ITEM_MODIFY: modificationMenu(); break;
        default: done = true; break;
      }
    }
  }
  return result;
}

void makeBackup() {
  setup::FileState& f = setup::fileState();
  screen::setHelpContext(screen::HELP_BACKUP);
  if (!f.file.isOpen() || f.backupName.empty()) {
    screen::messageBox(" No file is open, so no backup is made. ~");
    return;
  }
  if (f.file.isSameFile(f.backupName)) {
    screen::messageBox(" " + shownBackup() + " is the open file itself.~ No backup was made. ~");
    return;
  }
  if (storage::fileExists(f.backupName) && screen::messageBox(MSG_BACKUP_EXISTS) == 0) return;
  int err = 0;
  {
    ChunkBuffer buffer;
    ActivityProgress progress(f.fileSize);
    err = buffer.span().empty()
              ? ENOMEM
              : copyToBackup(f.fullPath, f.backupName, buffer.span(), progress.callback());
  }
  if (err == EDIT_SAME_FILE) {
    screen::messageBox(" " + shownBackup() + " is the open file itself.~ No backup was made. ~");
    return;
  }
  if (err != 0) {
    screen::messageBox(" Unable to make the backup " + shownBackup() + "~ " + failureText(err) +
                       ". ~");
    return;
  }
  screen::messageBox(" Backup file is " + shownBackup() + " ~");
  // The file is opened again from the start, as after choosing it.
  setup::openSelectedFile();
  if (f.file.isOpen()) f.backupMade = true;
}

void globalModify(int kind) {
  setup::FileState& f = setup::fileState();
  if (kind < 1 || kind > 3 || refuseReadOnly() || refuseReplacedFile()) return;
  ModifyState m;
  int err = 0;
  // Whether the change got as far as the file: a chunk done, or the file
  // written to. A failure before that (no journal, the first read or write
  // refused) has changed nothing.
  bool started = false;
  const storage::File::Stamp before = f.file.stamp();
  // The most its entry can take: a bit a byte, and a head a chunk.
  undo::EntryHead head;
  head.kind = undo::Kind::Modify;
  head.modifyKind = kind;
  ChangeEntry entry(head, f.fileSize / 8 + (f.fileSize / EDIT_CHUNK + 1) * 32);
  if (!entry.ask()) return;
  entry.begin();
  {
    ChunkBuffer buffer;
    ActivityProgress progress(f.fileSize);
    Progress shown = progress.callback();
    Progress seen = [&](int64_t done) {
      started = true;
      return shown(done);
    };
    err = buffer.span().empty()
              ? ENOMEM
              : journaledModify(state().journalSettings, f.file, f.fullPath,
                                static_cast<CaseKind>(kind), buffer.span(), m, seen,
                                entry.recorder());
  }
  entry.end(err == 0 || err == EDIT_STOPPED);
  f.file.seek(f.position);
  if (err != 0) {
    const storage::File::Stamp now = f.file.stamp();
    started = started || m.changes > 0 || !before.valid || !now.valid ||
              now.modifiedSec != before.modifiedSec || now.modifiedNsec != before.modifiedNsec ||
              now.size != before.size;
    screen::messageBox(" Unable to change " + shownFile() + "~ " + failureText(err) + ".~ " +
                       (started ? std::to_string(m.changes) + " changes were written before it. ~"
                                : std::string("Nothing was changed. ~")));
    return;
  }
  screen::messageBox(" Global Modify Done - " + std::to_string(m.changes) + " changes ~");
}

}  // namespace tavo::editor

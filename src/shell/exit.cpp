#include <cstdlib>
#include <string>

#include "journal/journal.h"
#include "screen/help_pages.h"
#include "screen/hints.h"
#include "screen/messages.h"
#include "screen/scopes.h"
#include "screen/screen.h"
#include "screen/text.h"
#include "setup/display.h"
#include "setup/file_state.h"
#include "setup/session.h"
#include "shell/commands.h"
#include "shell/logo.h"
#include "shell/state.h"
#include "storage/files.h"
#include "terminal/host.h"

namespace tavo::shell {

namespace {

constexpr std::string_view EXIT_ITEMS = " Return to DOS     ~ Erase Backup file~";
constexpr std::string_view MSG_NO_BACKUP = " .BK! file not present. ~";
// The widest path in a message line, so that the line fits a message box.
constexpr size_t MESSAGE_PATH_WIDTH = 56;

// True when there is a backup to erase: the open file's backup exists and
// is not the open file itself (a file named like a backup, data.BK!, is its
// own backup name). Without an open file there is none.
bool backupPresent() {
  const setup::FileState& f = setup::fileState();
  if (!f.file.isOpen() || f.backupName.empty() || f.backupName == f.fullPath) return false;
  return !f.file.isSameFile(f.backupName) && storage::fileExists(f.backupName);
}

std::string shownPath(const std::string& path) {
  return screen::fitEnd(screen::displayName(path), MESSAGE_PATH_WIDTH);
}

// Erases the backup file and says so; returns nothing, the menu comes back.
void eraseBackup() {
  setup::FileState& f = setup::fileState();
  if (!backupPresent()) {
    screen::messageBox(MSG_NO_BACKUP);
    return;
  }
  if (int err = storage::removeFile(f.backupName); err != 0) {
    screen::messageBox(" Unable to erase " + shownPath(f.backupName) + " ~ " +
                       screen::displayName(storage::errorText(err)) + ". ~");
    return;
  }
  f.backupMade = false;
  screen::messageBox(" File " + shownPath(f.backupName) + " erased. ~");
}

}  // namespace

int exitMenu() {
  ShellState& s = state();
  screen::MenuWindow& w = s.exitMenu;
  for (;;) {
    bool exists = backupPresent();
    std::string items(EXIT_ITEMS);
    if (!exists) items.resize(items.find('~') + 1);
    w.rows = exists ? 2 : 1;
    // A menu that cannot be opened returns to the bar instead of being
    // tried again without end.
    screen::WindowScope window(w, {}, items);
    if (!window.opened()) return 0;
    screen::setHelpContext(screen::HELP_EXIT);
    w.current = 1;
    screen::windowOp(screen::MW_SHOW_CURRENT, w);
    screen::showKeyHints(screen::HINT_PULLDOWN);
    animateLogo();
    int16_t r = screen::windowOp(screen::MW_RUN_PULLDOWN, w);
    if (r != 0) return static_cast<uint16_t>(r);
    switch (w.current) {
      case 0: return 0;
      case 1: quitProgram();
      default: break;
    }
    eraseBackup();
    screen::windowOp(screen::MW_HIDE_CURRENT, w);
  }
}

void quitProgram() {
  state().leaving = true;
  setup::drawTitleLine();
  screen::showKeyHints(screen::HINT_PLEASE_WAIT);
  setup::fileState().file.close();
  // The last edit's file reaches the disk before its journal goes.
  journal::waitForJournalFlushes();
  storage::changeDirectory(setup::startingDirectory());
  screen::prepareScreenForExit();
  terminal::host().exitProcess(0);
  std::abort();  // not reached: the host ends the process
}

bool deviceErrorHandler(bool isDisk) {
  ShellState& s = state();
  screen::fillPlaceholder(s.deviceErrorLine, 0, isDisk ? "    DISK" : " PRINTER");
  screen::saveHintLine();
  screen::putText(1, screen::HINT_ROW, s.deviceErrorLine);
  for (int column = 1; column <= 79; ++column) screen::putAttrRaw(column, screen::HINT_ROW, 0x4F);
  terminal::Host& h = terminal::host();
  for (int i = 0; i < 2; ++i) {
    screen::beep();
    h.delay(300);
  }
  terminal::Key k = h.readKey();
  uint16_t ch = k.ch & 0xDF;
  screen::restoreHintLine();
  if (ch != 'A') return true;
  // Abort while the program is already leaving gives up the failing step
  // and lets the leave sequence go on, instead of starting it again.
  if (s.leaving) return false;
  quitProgram();
}

}  // namespace tavo::shell

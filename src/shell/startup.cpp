#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "editor/journaled.h"
#include "undo/undo.h"
#include "help/help.h"
#include "screen/activity.h"
#include "screen/help_pages.h"
#include "screen/messages.h"
#include "screen/text.h"
#include "setup/display.h"
#include "setup/options.h"
#include "setup/session.h"
#include "shell/commands.h"
#include "shell/logo.h"
#include "shell/program.h"
#include "shell/state.h"
#include "terminal/host.h"

namespace tavo::shell {

namespace {

// "╡ xxxxxxxx Version xxxxx ═ File Viewer and Byte Editor ╞"; the name and
// version are written over the placeholders.
constexpr std::string_view TITLE_LINE =
    "\xB5 xxxxxxxx Version xxxxx \xCD File Viewer and Byte Editor \xC6";
constexpr std::string_view PROGRAM_FILE = "TAVO-REX.EXE";

// The home directory the user database gives the user, or empty.
std::string homeFromUserDatabase() {
  const passwd* pw = ::getpwuid(::geteuid());
  return pw != nullptr && pw->pw_dir != nullptr ? std::string(pw->pw_dir) : std::string();
}

}  // namespace

journal::Settings journalSettingsFrom(terminal::Host& host) {
  return journal::settingsFrom([&host](const std::string& name) { return host.environment(name); },
                               homeFromUserDatabase);
}

void startUp(const std::vector<std::string>& args) {
  std::string title(TITLE_LINE);
  screen::fillPlaceholder(title, "xxxxxxxx", PROGRAM_FILE.substr(0, 8));
  screen::fillPlaceholder(title, "xxxxx", TAVO_VERSION);
  setup::setTitleLine(title);
  screen::setHelpContext(screen::HELP_NONE);
  screen::setPleaseWait(-1);
  screen::activity(screen::ACTIVITY_DISABLE);
  setup::recordStartingDirectory();
  setup::setOutputDevice(0);
  setup::stampStartTime();
  setup::setDefaultColours();
  setup::applyDisplaySettings();
  drawLogo();
  // ESC in one start-up message skips the rest of them.
  screen::setSkippableMessages(true);
  // The help file is found, indexed and kept open for the run.
  help::openHelpFile();
  setup::readOptionsFile();
  if (auto tavo = terminal::host().environment("TAVO")) setup::parseOptionSwitches(*tavo);
  // Journals are found, and the editor keeps them, where the environment
  // says.
  editor::setJournalSettings(journalSettingsFrom(terminal::host()));
  {
    const journal::Settings& j = editor::journalSettings();
    std::string problem;
    undo::Settings u =
        undo::settingsFrom(j.directory, terminal::host().environment("TAVO_UNDO_MIB"), problem);
    u.flushBlocks = j.sync == journal::JournalSync::Every;
    u.flushMoves = j.sync != journal::JournalSync::None;
    editor::setUndoSettings(std::move(u));
    if (!problem.empty())
      screen::messageBox(" " + screen::displayName(problem) + ". ~ The limit is " +
                         std::to_string(undo::UNDO_DEFAULT_MIB) + " MiB. ~");
  }
  editor::recoverAtStartUp();
  setup::applyCommandLine(args);
  screen::setSkippableMessages(false);
  setup::stampStartTime();
  setup::applyDisplaySettings();
  setup::redrawMainScreen();
  setup::finishLoadingHint();
  state().startedUp = true;
  screen::activity(screen::ACTIVITY_ENABLE);
}

}  // namespace tavo::shell

#include "support/test_program.h"

#include "editor/journaled.h"
#include "help/help.h"
#include "setup/session.h"
#include "support/rigs.h"

namespace tavo::test {

TestProgram::TestProgram() {
  setup::setProgramPath(NO_PROGRAM_FILE);
  // Tests that look at help give the help file themselves.
  help::setHelpFileSource(help::HelpSource::None);
  host.setEnv("XDG_STATE_HOME", journalHome.state());
  editor::setJournalSettings(journalHome.settings());
}

}  // namespace tavo::test

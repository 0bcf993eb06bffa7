// A fresh program on the headless host for each test, with helpers to read
// the screen cells.
#pragma once

#include "shell/program.h"
#include "support/journal_home.h"
#include "support/screen_cells.h"

namespace tavo::test {

struct TestProgram : ScreenCells {
  // Journals go to a directory of the test's own, never the user's: the
  // editor's settings name it, and so does the host's environment that the
  // start builds them from.
  JournalHome journalHome;
  shell::Program program{host};

  TestProgram();
};

}  // namespace tavo::test

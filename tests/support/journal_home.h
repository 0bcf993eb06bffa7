// A journal directory of the test's own, in a fresh temporary directory for
// the life of the object: settings() hand it to the journal, the editor
// and the recovery, and state() is the XDG_STATE_HOME that names it for a
// program that builds its settings from the environment.
#pragma once

#include <string>

#include "journal/journal.h"
#include "support/temp_dir.h"

namespace tavo::test {

class JournalHome {
 public:
  JournalHome() = default;
  JournalHome(const JournalHome&) = delete;
  JournalHome& operator=(const JournalHome&) = delete;

  std::string state() const { return dir_.str(); }
  std::string journals() const { return dir_.str() + "/tavo-rex"; }
  journal::Settings settings(journal::JournalSync sync = journal::JournalSync::Bounded) const {
    return journal::Settings{journals(), sync};
  }

 private:
  TempDir dir_;
};

}  // namespace tavo::test

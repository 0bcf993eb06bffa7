// A journal directory of the test's own: XDG_STATE_HOME points into a
// fresh temporary directory for the life of the object.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace tavo::test {

class JournalHome {
 public:
  // An inner one (a test's own around a TestProgram's) keeps the outer one.
  JournalHome() : active_(depth()++ == 0) {
    if (!active_) return;
    dir_.emplace();
    if (const char* old = std::getenv("XDG_STATE_HOME")) old_ = old;
    ::setenv("XDG_STATE_HOME", dir_->str().c_str(), 1);
  }
  ~JournalHome() {
    --depth();
    if (!active_) return;
    if (old_)
      ::setenv("XDG_STATE_HOME", old_->c_str(), 1);
    else
      ::unsetenv("XDG_STATE_HOME");
  }
  JournalHome(const JournalHome&) = delete;
  JournalHome& operator=(const JournalHome&) = delete;
  std::string journals() const {
    return std::string(std::getenv("XDG_STATE_HOME")) + "/tavo-rex";
  }

 private:
  static int& depth() {
    static int d = 0;
    return d;
  }
  bool active_;
  std::optional<tavo::test::TempDir> dir_;
  std::optional<std::string> old_;
};

}  // namespace tavo::test

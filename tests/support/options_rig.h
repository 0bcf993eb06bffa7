// Options tests in a temporary directory, with a program file of their own
// there, so that nothing outside the directory is searched or written; the
// message boxes shown are collected as text. `Program` is the whole program
// or the modules up to setup; a rig says what its start-up runs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "screen/messages.h"
#include "screen/state.h"
#include "setup/state.h"
#include "support/temp_dir.h"

namespace tavo::test {

template <class Program>
struct OptionsRigOf : ::testing::Test {
  TempDir dir;
  std::unique_ptr<ChangeDir> cd;
  std::unique_ptr<Program> t;
  std::vector<std::string> messages;

  void SetUp() override {
    dir.mkdir("start");
    dir.mkdir("bin");
    dir.mkdir("home");
    cd = std::make_unique<ChangeDir>(dir.str() + "/start");
    fresh();
  }
  void TearDown() override {
    t.reset();
    cd.reset();
  }
  // A new program (or new module records), as a new run of the program.
  void fresh() {
    t.reset();
    t = std::make_unique<Program>();
    t->host.setEnv("HOME", dir.str() + "/home");
    t->host.onReadKey = [this] {
      if (screen::messageBoxWindow().isOpen) messages.push_back(messageText());
    };
    setup::state().logoDelay = 0;
    setup::state().startingDirectory = dir.str() + "/start";
    setup::state().programPath = dir.str() + "/bin/tavo-rex";
  }
  // The message box's lines, each trimmed, joined with "|".
  std::string messageText() const {
    const screen::MenuWindow& w = screen::messageBoxWindow();
    std::string s;
    for (int r = w.top + 1; r <= w.top + w.rows; ++r) {
      std::string line = t->text(r, w.left + 1, w.left + w.width);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (!s.empty()) s += "|";
      s += line;
    }
    return s;
  }
  // A start-up with these arguments, any message boxes answered.
  void start(const std::vector<std::string>& args = {}) {
    t->host.type(std::string(8, ' '));
    startUp(args);
  }
  virtual void startUp(const std::vector<std::string>& args) = 0;
};

}  // namespace tavo::test

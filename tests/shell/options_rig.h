// A program started in a temporary directory, with a program file of its
// own there, so that nothing outside the directory is searched or written;
// the message boxes it shows are collected as text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "screen/messages.h"
#include "screen/state.h"
#include "setup/state.h"
#include "shell/program.h"
#include "support/temp_dir.h"
#include "support/test_program.h"

namespace tavo::test {

struct OptionsRig : ::testing::Test {
  TempDir dir;
  std::unique_ptr<ChangeDir> cd;
  std::unique_ptr<TestProgram> t;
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
  // A new program object, as a new run of the program.
  void fresh() {
    t.reset();
    t = std::make_unique<TestProgram>();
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
  void start(const std::vector<std::string>& args = {}) {
    t->host.type(std::string(8, ' '));  // answers for any message boxes
    shell::startUp(args);
  }
};

}  // namespace tavo::test

// A fresh directory for a test that kills the real program: its own home
// and state directory and the file DATA.BIN, removed at the end whatever
// happened.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "e2e/harness.h"

namespace tavo::e2e {

struct Scratch {
  std::string dir;
  std::string home;
  std::string state;
  std::string file;
  explicit Scratch(const char* prefix) {
    dir = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(dir.data()) == nullptr) dir.clear();
    home = dir + "/home";
    state = dir + "/state";
    file = dir + "/DATA.BIN";
    std::filesystem::create_directories(home);
  }
  ~Scratch() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  // The program on DATA.BIN, with the journal and the undo record in their
  // default settings.
  Options options() const {
    Options o;
    o.workDir = dir;
    o.args = {"/G0", "DATA.BIN"};
    o.env = {{"HOME", home},
             {"XDG_CONFIG_HOME", home + "/.config"},
             {"XDG_STATE_HOME", state},
             {"TAVO_JOURNAL_SYNC", std::nullopt},
             {"TAVO_UNDO_MIB", std::nullopt}};
    return o;
  }
};

}  // namespace tavo::e2e

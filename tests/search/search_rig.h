// The search module on the setup rig, a file in a temporary directory
// opened through the file state, and the screen and cursor each time a key
// is read.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/screen.h"
#include "setup/display.h"
#include "setup/file_state.h"
#include "support/rigs.h"
#include "support/temp_dir.h"
#include "terminal/host.h"

namespace tavo::test {

struct Shot {
  terminal::ScreenMemory m;
  int column;
  int row;
  std::string text(int row, int first, int last) const {
    std::string s;
    for (int c = first; c <= last; ++c) s += static_cast<char>(m.cells[(row - 1) * 80 + c - 1].ch);
    return s;
  }
  uint8_t attr(int column, int row) const { return m.cells[(row - 1) * 80 + column - 1].attr; }
  bool shows(std::string_view what) const {
    for (int r = 1; r <= 25; ++r) {
      if (text(r, 1, 80).find(what) != std::string::npos) return true;
    }
    return false;
  }
};

struct SearchFixture : ::testing::Test {
  SearchRig t;
  TempDir temp;
  std::vector<Shot> shots;

  SearchFixture() {
    setup::setDefaultColours();
    setup::applyDisplaySettings();
    t.host.onReadKey = [this] {
      shots.push_back({t.host.screen(), screen::cursorColumn(), screen::cursorRow()});
    };
  }
  // Writes the file and opens it as the file being worked on.
  void openFile(const std::string& content) {
    temp.write("data.bin", content);
    setup::FileState& f = setup::fileState();
    f.dataPath = temp.str();
    f.fileName = "data.bin";
    setup::openSelectedFile();
  }
  std::string content() const { return temp.read("data.bin"); }
  // The last screen shown that held the text, or nullptr.
  const Shot* lastShowing(std::string_view what) const {
    for (auto it = shots.rbegin(); it != shots.rend(); ++it) {
      if (it->shows(what)) return &*it;
    }
    return nullptr;
  }
  int showings(std::string_view what) const {
    int n = 0;
    for (const Shot& s : shots) n += s.shows(what);
    return n;
  }
};

}  // namespace tavo::test

// The Edit command's screens on the headless host: the editor rig with the
// display set up, and what the screen, the cursor and the file state were
// each time a key was read.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "editor/editor.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "setup/display.h"
#include "setup/file_state.h"
#include "support/editor_rig.h"
#include "terminal/host.h"

namespace tavo::editor::test {

struct Shot {
  terminal::ScreenMemory m;
  int cursor;
  int64_t position;
  const terminal::Cell& cell(int column, int row) const {
    return m.cells[static_cast<size_t>((row - 1) * 80 + column - 1)];
  }
  std::string text(int row, int first = 1, int last = 80) const {
    std::string s;
    for (int c = first; c <= last; ++c) s += static_cast<char>(cell(c, row).ch);
    return s;
  }
  bool shows(std::string_view what) const {
    for (int r = 1; r <= 25; ++r) {
      if (text(r).find(what) != std::string::npos) return true;
    }
    return false;
  }
};

struct EditFixture : ::testing::Test {
  tavo::test::EditorRig t;
  std::vector<Shot> shots;

  EditFixture() {
    setup::setDefaultColours();
    setup::applyDisplaySettings();
    t.host.onReadKey = [this] {
      shots.push_back({t.host.screen(), editCursor(), setup::fileState().position});
    };
  }
  void open(const std::string& content, int64_t position = 0) {
    t.openFile(content);
    setup::fileState().position = position;
  }
  std::string content() const { return t.dir.read("DATA.BIN"); }
  // What the last edit() returned.
  int result = -1;
  // Runs Edit on the keys; every key must be used.
  void edit(const std::string& keys) {
    shots.clear();
    t.host.type(keys);
    result = editCommand();
    EXPECT_EQ(t.host.keysLeft(), 0u) << keys;
  }
  // The last screen that showed the text, or nullptr.
  const Shot* lastShowing(std::string_view what) const {
    for (auto it = shots.rbegin(); it != shots.rend(); ++it) {
      if (it->shows(what)) return &*it;
    }
    return nullptr;
  }
  // The bar colour of a window of colour class `entry`.
  static uint8_t barColourOf(int entry) {
    screen::MenuWindow w;
    w.fillColor = static_cast<uint16_t>(screen::SCHEME_SELECTOR + entry);
    screen::windowOp(screen::MW_LAYOUT, w, {}, " ~");
    return static_cast<uint8_t>(w.barColor);
  }
};

inline constexpr std::string_view QUESTION = "\xB4 This DISPLAY BLOCK MODIFIED \xC3";

// Bytes that show where they came from: a different value at every offset
// of a short file.
inline std::string numbered(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 13 + 7) & 0xFF);
  return s;
}

}  // namespace tavo::editor::test

/*
 * Turns the host's flat array of screen cells into single cells and text that a test can compare;
 * the readers go through cell(), while clear() writes the array directly.
 */
#include "support/screen_cells.h"

#include "terminal/cp437.h"

namespace tavo::test {

// Columns and rows count from 1, so cell(3, 2) is index SCREEN_COLUMNS + 2.
terminal::Cell ScreenCells::cell(int column, int row) const {
  return host.screen().cells[(row - 1) * terminal::SCREEN_COLUMNS + (column - 1)];
}

std::string ScreenCells::text(int row, int first, int last) const {
  std::string s;
  for (int c = first; c <= last; ++c) s += static_cast<char>(ch(c, row));
  return s;
}

std::string ScreenCells::rows(int first, int last, int left, int right) const {
  std::string s;
  for (int r = first; r <= last; ++r) {
    for (int c = left; c <= right; ++c) {
      char32_t cp = terminal::cp437ToUnicode(ch(c, r));
      // FFh becomes U+00A0, which looks like a space in a failure message but would not compare
      // equal to one.
      terminal::appendUtf8(s, cp == 0xA0 ? U' ' : cp);
    }
    s += "\n";
  }
  return s;
}

void ScreenCells::clear(uint8_t c, uint8_t a) {
  for (auto& cell : host.screen().cells) cell = {c, a};
}

}  // namespace tavo::test

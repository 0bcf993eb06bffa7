// Reading the headless host's screen the way tests compare it: single
// cells, a row's characters as code-page-437 bytes, and blocks of rows as
// UTF-8 text with every glyph as the terminal would draw it.
#pragma once

#include <string>

#include "terminal/headless_host.h"

namespace tavo::test {

struct ScreenCells {
  terminal::HeadlessHost host;

  terminal::Cell cell(int column, int row) const;
  uint8_t ch(int column, int row) const { return cell(column, row).ch; }
  uint8_t attr(int column, int row) const { return cell(column, row).attr; }
  // The characters of columns first..last of a row, as code-page-437 bytes.
  std::string text(int row, int first = 1, int last = 80) const;
  // Rows first..last, columns left..right, as UTF-8 lines each ending in
  // "\n", so that a test compares a raw-string block. 00h and FFh show as
  // blanks.
  std::string rows(int first, int last, int left = 1, int right = 80) const;
  // The whole screen, for failure messages.
  std::string dump() const { return rows(1, terminal::SCREEN_ROWS); }
  // Fills the screen with one character and attribute.
  void clear(uint8_t ch = ' ', uint8_t attr = 0x07);
};

}  // namespace tavo::test

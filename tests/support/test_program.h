// A fresh program on the headless host for each test, with helpers to read
// the screen cells.
#pragma once

#include <string>

#include "platform/headless_host.h"
#include "shell/program.h"

namespace tavo::test {

struct TestProgram {
  platform::HeadlessHost host;
  shell::Program program{host};

  TestProgram();
  ~TestProgram();

  platform::Cell cell(int column, int row) const;
  uint8_t ch(int column, int row) const { return cell(column, row).ch; }
  uint8_t attr(int column, int row) const { return cell(column, row).attr; }
  // The characters of columns first..last of a row, as code-page-437 bytes.
  std::string text(int row, int first = 1, int last = 80) const;
  // The whole screen as UTF-8 lines, for failure messages.
  std::string dump() const;
  // Fills the screen with one character and attribute.
  void clear(uint8_t ch = ' ', uint8_t attr = 0x07);
};

}  // namespace tavo::test

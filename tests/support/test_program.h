// A fresh program on the headless host for each test, with helpers to read
// the screen cells.
#pragma once

#include "shell/program.h"
#include "support/screen_cells.h"

namespace tavo::test {

struct TestProgram : ScreenCells {
  shell::Program program{host};

  TestProgram();
};

}  // namespace tavo::test

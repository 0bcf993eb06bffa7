#include "shell/program.h"

#include <gtest/gtest.h>

#include "support/test_program.h"

namespace tavo::shell {
namespace {

TEST(ProgramDeathTest, TwoProgramsCannotBeAliveAtOnce) {
  test::TestProgram first;
  EXPECT_DEATH({ test::TestProgram second; }, "two program-wide records of one kind");
}

TEST(Program, ANewProgramCanFollowAnEndedOne) {
  { test::TestProgram first; }
  test::TestProgram second;
  EXPECT_TRUE(terminal::HostBinding::isBound());
}

}  // namespace
}  // namespace tavo::shell

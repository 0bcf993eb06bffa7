#include "support/test_program.h"

#include "setup/session.h"
#include "support/rigs.h"

namespace tavo::test {

TestProgram::TestProgram() { setup::setProgramPath(NO_PROGRAM_FILE); }

}  // namespace tavo::test

#!/bin/sh
# The journal's kill tests on a larger file than the suite uses: each
# operation killed with SIGKILL at 20 or more random moments, then
# completed by a new start and compared with the expected bytes. First the
# engines in a small driver program, then the real program driven through
# its dialogs in a pseudo-terminal.
# usage: bench/journal_kill.sh [BUILD_DIR [MIB]]   (default build-test, 64)
set -eu
build=${1:-build-test}
mib=${2:-64}
tests="$build/tests/tavo_editor_tests"
e2e="$build/tests/tavo_e2e"
[ -x "$tests" ] || { echo "build $tests first (scripts/test.sh)" >&2; exit 2; }
[ -x "$e2e" ] || { echo "build $e2e first (scripts/test.sh)" >&2; exit 2; }
status=0
TAVO_JOURNAL_KILL_MIB=$mib "$tests" --gtest_filter='*JournalKill*' || status=1
TAVO_E2E_KILL_MIB=$mib "$e2e" --gtest_filter='*JournalKill*' || status=1
exit $status

#!/bin/sh
# The journal's kill test on a larger file than the suite uses: each
# operation killed with SIGKILL at 20 or more random moments, then
# completed by a new start and compared with the expected bytes.
# usage: bench/journal_kill.sh [BUILD_DIR [MIB]]   (default build-test, 64)
set -eu
build=${1:-build-test}
mib=${2:-64}
tests="$build/tests/tavo_editor_tests"
[ -x "$tests" ] || { echo "build $tests first (scripts/test.sh)" >&2; exit 2; }
TAVO_JOURNAL_KILL_MIB=$mib exec "$tests" --gtest_filter='*JournalKill*'

#!/bin/sh
# Builds the program and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, then runs the whole suite.
set -e
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVO_SANITIZE=ON -DTAVO_TESTS=ON >/dev/null
cmake --build build-test
cd build-test
ctest --output-on-failure -j2 "$@"

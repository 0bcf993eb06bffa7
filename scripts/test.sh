#!/bin/sh
# Builds the program and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, then runs the whole suite. Then builds every
# target (program, tests, benchmarks) with clang and warnings as errors, and
# the fuzz targets, which run no test here but must keep building.
set -e
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVO_SANITIZE=ON -DTAVO_TESTS=ON >/dev/null
cmake --build build-test
(
  cd build-test
  ctest --output-on-failure -j2 "$@"
)

# Release, as a user builds it: asserts compiled out (the build above keeps
# them) and no debug information. The tests are not run here, so they are
# not listed after each link either.
cmake -S . -B build-clang -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
  -DTAVO_WERROR=ON -DTAVO_TESTS=ON -DTAVO_BENCH=ON \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
cmake --build build-clang

# The fuzz targets instrument every library they link, so they have a build
# of their own, in which only they and those libraries are built.
cmake -S . -B build-clang-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTAVO_WERROR=ON -DTAVO_FUZZ=ON \
  -DTAVO_TESTS=OFF >/dev/null
cmake --build build-clang-fuzz --target tavo_fuzz

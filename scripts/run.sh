#!/bin/sh
# Builds the program and opens it on the sample file.
set -e
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_TESTS=OFF >/dev/null
cmake --build build
exec build/tavo-rex data/sample.bin "$@"

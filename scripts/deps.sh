#!/bin/sh
# Installs the Debian packages the build, the tests and the benchmarks need,
# when any is missing. clang is the test command's second compiler;
# libclang-rt-dev holds its sanitizer and libFuzzer runtimes; libzstd-dev
# compresses the undo record; ripgrep is a peer in the search benchmark.
set -e
PACKAGES="build-essential cmake ninja-build pkg-config libncurses-dev ncurses-term libgtest-dev libgmock-dev libvterm-dev libbenchmark-dev clang libclang-rt-dev man-db groff-base xxd bsdextrautils time libzstd-dev ripgrep"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing

#!/bin/sh
# The include rules, with the module order that CMake writes to
# <build>/modules.txt ("module: the modules it reaches, itself first"):
# - a module's sources include only headers of the modules it reaches, so
#   storage and journal never include terminal or screen headers, and only
#   the modules above the journal (the editor and the shell) include it;
# - a module's internal headers (its state.h, and headers whose first line
#   starts with "// Internal to") are included only by that module's own
#   sources, and by the tests of the modules that reach it (white-box tests
#   through the whole program).
# The tests of a module include only what that module reaches; the shared
# test support, the end-to-end tests, the benchmarks and the programs beside
# a module's tests are not checked.
# Prints every violation and fails when there is one.
set -u
order=$(cat "$1")
cd "$(dirname "$0")/.."

modules=$(echo "$order" | cut -d: -f1)
reach() { echo "$order" | sed -n "s/^$1: //p"; }
is_module() { echo "$modules" | grep -qx "$1"; }

internal=$(
  for h in src/*/*.h; do
    case "$h" in
      */state.h) echo "${h#src/}" ;;
      *) head -n 1 "$h" | grep -q '^// Internal to' && echo "${h#src/}" ;;
    esac
  done
)

status=0
for f in $(find src tests -name '*.cpp' -o -name '*.h' | sort); do
  owner=$(echo "$f" | cut -d/ -f2)
  is_module "$owner" || continue
  # A program of its own beside a module's tests (a driver the tests run)
  # is linked as its CMake target says.
  case "$f" in tests/*.h | tests/*_test.cpp | src/*) ;; *) continue ;; esac
  allowed=$(reach "$owner")
  for inc in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f"); do
    module=${inc%%/*}
    [ "$module" = "$inc" ] && continue
    is_module "$module" || continue
    case " $allowed " in
      *" $module "*) ;;
      *)
        echo "$f: includes $inc, of the $module module, which $owner does not reach"
        status=1
        continue
        ;;
    esac
    case "$f" in src/*) [ "$module" = "$owner" ] && continue ;; esac
    case "$f" in tests/*) continue ;; esac
    if echo "$internal" | grep -qx "$inc"; then
      echo "$f: includes $inc, internal to the $module module"
      status=1
    fi
  done
done
[ "$status" -eq 0 ] && echo "include rules hold"
exit "$status"

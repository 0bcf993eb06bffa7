#!/bin/sh
# The include rule: a module's internal headers (its state.h, and headers
# whose first line starts with "// Internal to") are included only by that
# module's own sources, and by the tests of that module and of the modules
# above it (white-box tests through the whole program). Prints every
# violation and fails when there is one.
set -u
cd "$(dirname "$0")/.."

. scripts/modules.sh

internal=$(
  for h in src/*/*.h; do
    case "$h" in
      */state.h) echo "${h#src/}" ;;
      *) head -n 1 "$h" | grep -q '^// Internal to' && echo "${h#src/}" ;;
    esac
  done
)

status=0
for f in $(find src tests bench -name '*.cpp' -o -name '*.h' | sort); do
  case "$f" in
    src/*) owner=$(echo "$f" | cut -d/ -f2); allowed="$owner" ;;
    tests/*/*) owner=$(echo "$f" | cut -d/ -f2); allowed=$(below "$owner") ;;
    *) continue ;;
  esac
  [ "$allowed" = "ALL" ] && continue
  for inc in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f"); do
    echo "$internal" | grep -qx "$inc" || continue
    module=${inc%%/*}
    case " $allowed " in
      *" $module "*) ;;
      *)
        echo "$f: includes $inc, internal to the $module module"
        status=1
        ;;
    esac
  done
done
[ "$status" -eq 0 ] && echo "include rule holds"
exit "$status"

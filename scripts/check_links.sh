#!/bin/sh
# A module's test program holds no code of a module above it: given the
# module and the test program, fails when a symbol of a higher module's
# namespace is defined in it.
set -u
cd "$(dirname "$0")/.."
. scripts/modules.sh
module=$1
program=$2
allowed=$(below "$module")
[ "$allowed" = "ALL" ] && exit 0
status=0
for other in platform screen picker setup search viewer editor print help shell; do
  case " $allowed " in *" $other "*) continue ;; esac
  if nm -C --defined-only "$program" | grep -q " tavo::$other::"; then
    echo "$program: holds code of the $other module, above $module"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "$module tests link only $allowed"
exit "$status"

#!/bin/sh
# A module's test program holds no code of a module it does not reach:
# given the module order (<build>/modules.txt, written by CMake), the module
# and its test program, fails when a symbol of another module's namespace
# is defined in it.
set -u
order=$(cat "$1")
module=$2
program=$3
allowed=$(echo "$order" | sed -n "s/^$module: //p")
symbols=$(nm -C --defined-only "$program")
status=0
for other in $(echo "$order" | cut -d: -f1); do
  case " $allowed " in *" $other "*) continue ;; esac
  if echo "$symbols" | grep -q " tavo::$other::"; then
    echo "$program: holds code of the $other module, which $module does not reach"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "$module tests link only $allowed"
exit "$status"

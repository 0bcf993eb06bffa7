#!/bin/sh
# The manual page formats without a warning, with man's checks where man-db
# is installed and with groff's otherwise. Prints the warnings and fails when
# there is one.
set -u
page="$1"
if command -v man >/dev/null 2>&1; then
  out=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
else
  out=$(groff -man -ww -z "$page" 2>&1)
fi
[ -z "$out" ] && exit 0
echo "$out"
exit 1

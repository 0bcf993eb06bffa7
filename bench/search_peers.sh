#!/bin/bash
# Times the search engines beside the tools a user knows, in one run, on
# files this script makes: a 1 GiB text with a match about every 140 bytes,
# read once before timing so that it is in the page cache, and a 4 GiB
# sparse file with no match. Prints each time (best of 3) and the ratios.
#
#   bench/search_peers.sh [build-bench/bench/search_driver] [work dir]
#
# Needs ripgrep (the Debian package ripgrep), installed here when missing;
# it is a peer for the benchmark only, not a dependency of the build.
set -eu
DRIVER=${1:-build-bench/bench/search_driver}
WORK=${2:-${TMPDIR:-/tmp}/tavo-search-bench}
RUNS=3

if ! command -v rg >/dev/null; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get install -y -qq ripgrep >/dev/null
fi
[ -x "$DRIVER" ] || { echo "no driver at $DRIVER (build with -DTAVO_BENCH=ON)" >&2; exit 1; }

mkdir -p "$WORK"
TEXT="$WORK/text-1g.txt"
SMALL="$WORK/text-64m.txt"
SPARSE="$WORK/sparse-4g.bin"
trap 'rm -f "$TEXT" "$SMALL" "$SPARSE" "$WORK/out"' EXIT

"$DRIVER" make-text "$TEXT" 1024
"$DRIVER" make-text "$SMALL" 64
SIZE=$(stat -c %s "$TEXT")
# One occurrence near the end for find next.
printf 'Moriarty' | dd of="$TEXT" bs=1 seek=$((SIZE - 1000)) conv=notrunc status=none
rm -f "$SPARSE"
truncate -s 4G "$SPARSE"
cat "$TEXT" >/dev/null
cat "$TEXT" >/dev/null

# Best wall time of $RUNS runs of a command, in seconds; the output of its
# last run is kept in $WORK/out, which `out` reads.
best() {
  local best="" t0 t1 t
  for _ in $(seq $RUNS); do
    t0=$(date +%s%N)
    "$@" >"$WORK/out" 2>&1
    t1=$(date +%s%N)
    t=$(( t1 - t0 ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  echo "scale=4; $best / 1000000000" | bc
}
out() { cat "$WORK/out"; }
ratio() { echo "scale=3; $1 / $2" | bc; }
row() { printf '%-44s %8s s  %s\n' "$1" "$2" "$3"; }

echo "search engines beside their peers (best of $RUNS, files warm)"
t_dd=$(best dd if="$TEXT" of=/dev/null bs=1M)
row "dd bs=1M, 1 GiB text" "$t_dd" ""

t_count=$(best "$DRIVER" count Sherlock "$TEXT"); n_count=$(out | cut -d" " -f1)
t_rg=$(best rg -F -a --count-matches Sherlock "$TEXT"); n_rg=$(out)
t_memmem=$(best "$DRIVER" memmem Sherlock "$TEXT"); n_memmem=$(out | cut -d" " -f1)
row "count Sherlock ($n_count)" "$t_count" "$(ratio "$t_count" "$t_rg") x rg, $(ratio "$t_count" "$t_dd") x dd"
row "rg -F -a --count-matches ($n_rg)" "$t_rg" ""
row "memmem loop ($n_memmem)" "$t_memmem" "count is $(ratio "$t_count" "$t_memmem") x memmem"

t_count_i=$(best "$DRIVER" count-i Sherlock "$TEXT"); n_count_i=$(out | cut -d" " -f1)
t_rg_i=$(best rg -F -a -i --count-matches Sherlock "$TEXT"); n_rg_i=$(out)
row "count Sherlock ignoring case ($n_count_i)" "$t_count_i" "$(ratio "$t_count_i" "$t_rg_i") x rg -i, $(ratio "$t_count_i" "$t_dd") x dd"
row "rg -F -a -i --count-matches ($n_rg_i)" "$t_rg_i" ""

t_find=$(best "$DRIVER" find Moriarty "$TEXT" 0); n_find=$(out | cut -d" " -f1)
row "find next near the end (at $n_find)" "$t_find" "$(ratio "$t_find" "$t_dd") x dd"

t_dd_sparse=$(best dd if="$SPARSE" of=/dev/null bs=1M)
t_find_sparse=$(best "$DRIVER" find Moriarty "$SPARSE" 0); n_find_sparse=$(out | cut -d" " -f1)
row "dd bs=1M, 4 GiB sparse" "$t_dd_sparse" ""
row "find to the end of it ($n_find_sparse)" "$t_find_sparse" "$(ratio "$t_find_sparse" "$t_dd_sparse") x dd"

# Replace all, then back, so each run starts from the same text.
t_replace=$(best bash -c "'$DRIVER' replace Sherlock Holmes!! '$TEXT' && '$DRIVER' replace Holmes!! Sherlock '$TEXT'")
half=$(echo "scale=4; $t_replace / 2" | bc)
row "replace all (one pass, of a pass and back)" "$half" "$(ratio "$half" "$t_dd") x dd, $(ratio "$half" "$t_count") x count"

m_big=$("$DRIVER" count Sherlock "$TEXT" | cut -d' ' -f3)
m_small=$("$DRIVER" count Sherlock "$SMALL" | cut -d' ' -f3)
m_sparse=$("$DRIVER" find Moriarty "$SPARSE" 0 | cut -d' ' -f3)
echo "peak memory (KiB): count on 64 MiB $m_small, on 1 GiB $m_big; find on 4 GiB sparse $m_sparse"

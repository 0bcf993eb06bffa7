#!/bin/bash
# Times find, count and replace all through the program (and the engine
# alone) beside dd and ripgrep, in one run, on texts this script makes: for
# each size (GiB), a dense text (a match about every 140 bytes) and a
# sparse one (about every 10 kB), with keys of 1, 2, 6 and 20 bytes, and a
# file of holes of the largest size. Every file is read once before it is
# timed. The commands of one row run in turn, once per round, so that a
# burst of load elsewhere falls on all of them alike; each figure is the
# median of the rounds, and each ratio the median of the rounds' ratios.
#
#   bench/search_peers.sh [DRIVER [WORK_DIR]]
#   SIZES="1 4" RUNS=5 bench/search_peers.sh build-bench/bench/search_driver
#
# Times are wall times of whole processes, start-up included, except
# "prog/eng", which compares the seconds the driver measures around the
# operation, and the replace rows (see replace_row). Needs ripgrep (Debian ripgrep, installed by scripts/deps.sh).
set -eu
DRIVER=${1:-build-bench/bench/search_driver}
WORK=${2:-${TMPDIR:-/tmp}/tavo-search-bench}
SIZES=${SIZES:-1 4}
RUNS=${RUNS:-5}
KEYS=("S" "Sh" "Sherlo" "Sherlock Holmes said")

command -v rg >/dev/null || { echo "ripgrep is needed (scripts/deps.sh)" >&2; exit 1; }
[ -x "$DRIVER" ] || { echo "no driver at $DRIVER (build with -DTAVO_BENCH=ON)" >&2; exit 1; }
mkdir -p "$WORK/state"
export TAVO_BENCH_STATE="$WORK/state"
trap 'rm -rf "$WORK"' EXIT

# Wall seconds of a command; its output goes to $WORK/out.
wall() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >"$WORK/out" 2>&1 || { echo "failed: $*" >&2; cat "$WORK/out" >&2; exit 1; }
  t1=$(date +%s%N)
  echo "scale=4; ($t1 - $t0) / 1000000000" | bc
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
ratio() { echo "scale=3; $1 / $2" | bc; }
fmt() { printf '%.3f' "$1"; }

header() {
  printf '%-32s %9s %8s %8s %8s %8s %8s %8s %8s %7s\n' "$1" result "prog s" "eng s" "dd s" "rg s" \
    "prog/dd" "eng/dd" "prog/rg" "prog/eng"
}

# One row: the program and the engine on the driver's arguments, beside dd
# of the file and ripgrep's command, if any.
#   row LABEL FILE OP ARGS... [-- RG...]
row() {
  local label=$1 file=$2
  shift 2
  local -a args=() rgcmd=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do args+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  rgcmd=("$@")
  local -a tp=() te=() td=() tr=() rpd=() red=() rpr=() rpe=()
  local result="" peak=0 i tp1 te1 td1 tr1 ip ie pk eresult rgresult
  for ((i = 0; i < RUNS; i++)); do
    td1=$(wall dd if="$file" of=/dev/null bs=1M)
    tp1=$(wall "$DRIVER" program "${args[@]}")
    read -r result ip pk <"$WORK/out"
    [ "$pk" -gt "$peak" ] && peak=$pk
    te1=$(wall "$DRIVER" engine "${args[@]}")
    read -r eresult ie _ <"$WORK/out"
    [ "$eresult" = "$result" ] || { echo "engine $eresult, program $result: $label" >&2; exit 1; }
    tp+=("$tp1") te+=("$te1") td+=("$td1")
    rpd+=("$(ratio "$tp1" "$td1")") red+=("$(ratio "$te1" "$td1")") rpe+=("$(ratio "$ip" "$ie")")
    if [ ${#rgcmd[@]} -gt 0 ]; then
      tr1=$(wall "${rgcmd[@]}")
      rgresult=$(cat "$WORK/out")
      [ "$rgresult" = "$result" ] || { echo "rg $rgresult, program $result: $label" >&2; exit 1; }
      tr+=("$tr1") rpr+=("$(ratio "$tp1" "$tr1")")
    fi
  done
  local rgt="-" rgr="-"
  if [ ${#rgcmd[@]} -gt 0 ]; then rgt=$(fmt "$(median "${tr[@]}")"); rgr=$(fmt "$(median "${rpr[@]}")"); fi
  printf '%-32s %9s %8s %8s %8s %8s %8s %8s %8s %7s\n' "$label" "$result" \
    "$(fmt "$(median "${tp[@]}")")" "$(fmt "$(median "${te[@]}")")" "$(fmt "$(median "${td[@]}")")" \
    "$rgt" "$(fmt "$(median "${rpd[@]}")")" "$(fmt "$(median "${red[@]}")")" "$rgr" \
    "$(fmt "$(median "${rpe[@]}")")"
  PEAK=$((peak > PEAK ? peak : PEAK))
}

# The seconds the driver measured (the second field of its output).
measured() { cut -d' ' -f2 "$WORK/out"; }

# Replace all, then back, so every round starts from the same text; the
# pair's time is halved. Times are from key to message (the seconds the
# driver measures around the operation): the program leaves the file's
# last flush to the disk, and the journal's removal after it, to run after
# the message. The wall time of the program's processes, start-up and that
# flush included, is shown after the row. The file reaches the disk
# before each replace (untimed): the engine alone leaves its pages dirty,
# and the next replace would wait for their writing.
replace_row() {
  local label=$1 file=$2 from=$3 to=$4
  local -a tp=() te=() td=() tw=() rpd=() red=() rpe=()
  local i td1 tp1 te1 tw1 twb n a b pk
  for ((i = 0; i < RUNS; i++)); do
    td1=$(wall dd if="$file" of=/dev/null bs=1M)
    sync "$file"
    tw1=$(wall "$DRIVER" program replace "$from" "$to" "$file")
    n=$(cut -d' ' -f1 "$WORK/out") a=$(measured) pk=$(cut -d' ' -f3 "$WORK/out")
    [ "$pk" -gt "$PEAK" ] && PEAK=$pk
    sync "$file"
    twb=$(wall "$DRIVER" program replace "$to" "$from" "$file")
    b=$(measured) pk=$(cut -d' ' -f3 "$WORK/out")
    [ "$pk" -gt "$PEAK" ] && PEAK=$pk
    tp1=$(echo "scale=4; ($a + $b) / 2" | bc)
    tw1=$(echo "scale=4; ($tw1 + $twb) / 2" | bc)
    sync "$file"
    wall "$DRIVER" engine replace "$from" "$to" "$file" >/dev/null
    a=$(measured)
    sync "$file"
    wall "$DRIVER" engine replace "$to" "$from" "$file" >/dev/null
    b=$(measured)
    te1=$(echo "scale=4; ($a + $b) / 2" | bc)
    tp+=("$tp1") te+=("$te1") td+=("$td1") tw+=("$tw1")
    rpd+=("$(ratio "$tp1" "$td1")") red+=("$(ratio "$te1" "$td1")") rpe+=("$(ratio "$tp1" "$te1")")
  done
  printf '%-32s %9s %8s %8s %8s %8s %8s %8s %8s %7s  wall %s s\n' "$label" "$n" \
    "$(fmt "$(median "${tp[@]}")")" "$(fmt "$(median "${te[@]}")")" "$(fmt "$(median "${td[@]}")")" \
    "-" "$(fmt "$(median "${rpd[@]}")")" "$(fmt "$(median "${red[@]}")")" "-" \
    "$(fmt "$(median "${rpe[@]}")")" "$(fmt "$(median "${tw[@]}")")"
}

echo "search beside dd and rg: medians of $RUNS rounds taking turns, files warm," \
  "$(nproc) cores here, affinity $(taskset -pc $$ | sed 's/.*: //')"
for size in $SIZES; do
  for kind in dense sparse; do
    gap=140
    [ "$kind" = sparse ] && gap=10000
    file="$WORK/$kind-${size}g.txt"
    "$DRIVER" make-text "$file" $((size * 1024)) "$gap"
    cat "$file" >/dev/null
    PEAK=0
    echo
    header "$size GiB $kind text"
    for key in "${KEYS[@]}"; do
      row "count \"$key\"" "$file" count "$key" "$file" -- rg -F -a --count-matches "$key" "$file"
    done
    for key in "${KEYS[@]}"; do
      row "count -i \"$key\"" "$file" count-i "$key" "$file" -- \
        rg -F -a -i --count-matches "$key" "$file"
    done
    row "find next from 1000 (near end)" "$file" find Moriarty "$file" 1000
    replace_row "replace all \"S\" (and back)" "$file" S X
    replace_row "replace all \"Sh\" (and back)" "$file" Sh Wa
    replace_row "replace all \"Sherlo\" (and back)" "$file" Sherlo Watson
    replace_row "replace all 20 bytes (and back)" "$file" "Sherlock Holmes said" "Watson said: Holmes!"
    echo "peak memory of the program: $PEAK KiB"
    rm -f "$file"
  done
done
# A file of holes of the largest size: find next reads it to the end.
size=${SIZES##* }
holes="$WORK/holes-${size}g.bin"
truncate -s "${size}G" "$holes"
cat "$holes" >/dev/null
echo
header "$size GiB of holes"
row "find next from 1000 (none)" "$holes" find Moriarty "$holes" 1000
rm -f "$holes"

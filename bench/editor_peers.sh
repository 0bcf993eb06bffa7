#!/bin/sh
# Times the editor engines beside the tools a user knows, in one run, on a
# generated file held in the page cache, and prints the ratios and the peak
# memory:
#   insert 1 byte at 0, delete 1 byte at 0   against dd bs=1M copying the tail
#   upper case of the whole file             against tr a-z A-Z
#   backup copy                              against cp
# usage: bench/editor_peers.sh [BUILD_DIR [SIZE_MIB [RUNS]]]
# The files live in $TMPDIR (default /tmp) and are removed at the end.
set -eu
build=${1:-build-bench}
mib=${2:-1024}
runs=${3:-3}
engine="$build/bench/editor_engines"
[ -x "$engine" ] || { echo "build $engine first (-DTAVO_BENCH=ON)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tavo-peers-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
file="$work/data.txt"
out="$work/out"

"$engine" make "$file" $((mib * 1024 * 1024))
warm() { cat "$file" >/dev/null; }

# Runs a command with its output thrown away; prints "seconds peak_KiB".
timed() {
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/mem" "$@" >/dev/null
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(cat "$work/mem")"
}

# The median of the runs of a timing function; prints "micros peak_KiB".
median() {
  fn=$1
  i=0
  : >"$work/runs"
  while [ "$i" -lt "$runs" ]; do
    $fn >>"$work/runs"
    i=$((i + 1))
  done
  sort -n "$work/runs" | sed -n "$(( (runs + 1) / 2 ))p"
}

run_insert() { warm; timed "$engine" insert "$file" 0 1; "$engine" delete "$file" 0 1 >/dev/null; }
run_delete() { warm; "$engine" insert "$file" 0 1 >/dev/null; timed "$engine" delete "$file" 0 1; }
run_dd() { warm; timed dd if="$file" of="$out" bs=1M status=none; rm -f "$out"; }
run_upper() { warm; "$engine" lower "$file" >/dev/null; timed "$engine" upper "$file"; }
run_tr() { warm; "$engine" lower "$file" >/dev/null; timed sh -c "tr a-z A-Z <'$file' >'$out'"; rm -f "$out"; }
run_backup() { warm; timed "$engine" backup "$file" "$out"; rm -f "$out"; }
run_cp() { warm; timed cp "$file" "$out"; rm -f "$out"; }

set -- insert dd delete upper tr backup cp
for name; do
  r=$(median "run_$name")
  eval "t_$name=\${r% *}; m_$name=\${r#* }"
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v a="$1" 'BEGIN { printf "%.1f ms", a / 1000 }'; }
echo "file: $mib MiB of text in $(df -T "$work" | awk 'NR == 2 { print $2 }'), median of $runs runs"
printf '%-22s %12s %12s %8s %s\n' engine time peer "ratio" "peak memory (engine / peer)"
printf '%-22s %12s %12s %8s %s\n' "insert 1 byte at 0" "$(ms $t_insert)" "$(ms $t_dd)" \
  "$(ratio $t_insert $t_dd)" "$m_insert KiB / dd $m_dd KiB"
printf '%-22s %12s %12s %8s %s\n' "delete 1 byte at 0" "$(ms $t_delete)" "$(ms $t_dd)" \
  "$(ratio $t_delete $t_dd)" "$m_delete KiB / dd $m_dd KiB"
printf '%-22s %12s %12s %8s %s\n' "upper case" "$(ms $t_upper)" "$(ms $t_tr)" \
  "$(ratio $t_upper $t_tr)" "$m_upper KiB / tr $m_tr KiB"
printf '%-22s %12s %12s %8s %s\n' "backup" "$(ms $t_backup)" "$(ms $t_cp)" \
  "$(ratio $t_backup $t_cp)" "$m_backup KiB / cp $m_cp KiB"

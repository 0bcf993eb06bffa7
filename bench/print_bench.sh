#!/bin/sh
# The listing of a 100 MiB file to the disk file (in the code page, with
# control texts, and as UTF-8), beside xxd and hexdump -C
# of the same file, in one run: the time of each (the best of three), the
# ratio to xxd and the peak memory. The file is made here, not committed.
#
#   bench/print_bench.sh [BUILD_DIR] [MIB]
set -eu
build=${1:-build-bench}
mib=${2:-100}
driver="$build/bench/print_listing"
[ -x "$driver" ] || { echo "build $driver first (-DTAVO_BENCH=ON)" >&2; exit 2; }
for tool in xxd hexdump; do
  command -v "$tool" >/dev/null || { echo "$tool missing (Debian: xxd, bsdextrautils)" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing (Debian: time)" >&2; exit 2; }
driver=$(cd "$(dirname "$driver")" && pwd)/$(basename "$driver")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Mixed content: text, binary and runs of zeros, as real files have.
python3 - "$mib" <<'PY'
import os, sys
mib = int(sys.argv[1])
block = (b"The quick brown fox jumps over the lazy dog.\r\n" * 700)[:32768]
block += os.urandom(16384) + bytes(16384)
with open("data.bin", "wb") as f:
    for _ in range(mib * 16):
        f.write(block)
PY
cat data.bin >/dev/null  # warm the page cache before timing

# Runs a command three times; prints the best seconds and the peak KiB.
best() {
  bestTime=""
  bestMem=0
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o time.txt "$@" >/dev/null
    read -r t m <time.txt
    if [ -z "$bestTime" ] || [ "$(python3 -c "print(int($t < $bestTime))")" = 1 ]; then
      bestTime=$t
    fi
    if [ "$m" -gt "$bestMem" ]; then bestMem=$m; fi
  done
  echo "$bestTime $bestMem"
}

# The driver times the listing itself (the file already open); the peers
# write to a file like the listing does.
driverRun() {
  driverTime=""
  driverMem=0
  for _ in 1 2 3; do
    out=$("$driver" data.bin "$@")
    t=$(echo "$out" | sed -n 's/^seconds //p')
    m=$(echo "$out" | sed -n 's/^peak_kib //p')
    if [ -z "$driverTime" ] || [ "$(python3 -c "print(int($t < $driverTime))")" = 1 ]; then
      driverTime=$t
    fi
    if [ "$m" -gt "$driverMem" ]; then driverMem=$m; fi
  done
}

driverRun
set -- $(best sh -c 'xxd data.bin > xxd.out')
xxdTime=$1 xxdMem=$2
set -- $(best sh -c 'hexdump -C data.bin > hexdump.out')
hdTime=$1 hdMem=$2
listingBytes=$(stat -c %s TAVO-REX.PRN)
driverRun --control
controlTime=$driverTime controlMem=$driverMem
driverRun --utf8
utf8Time=$driverTime utf8Mem=$driverMem
utf8Bytes=$(stat -c %s TAVO-REX.PRN)
driverRun
python3 - "$mib" "$driverTime" "$driverMem" "$controlTime" "$controlMem" "$xxdTime" "$xxdMem" \
  "$hdTime" "$hdMem" "$listingBytes" "$utf8Time" "$utf8Mem" "$utf8Bytes" <<'PY'
import sys
mib, t, m, ct, cm, xt, xm, ht, hm, size, ut, um, usize = sys.argv[1:]
t, ct, xt, ht, ut = map(float, (t, ct, xt, ht, ut))
print(f"file: {mib} MiB, listing {int(size) / 2**20:.1f} MiB")
print(f"{'':28}{'seconds':>9}{'x xxd':>8}{'peak KiB':>10}")
print(f"{'tavo-rex listing':28}{t:9.3f}{t / xt:8.3f}{int(m):10}")
print(f"{'tavo-rex, control texts':28}{ct:9.3f}{ct / xt:8.3f}{int(cm):10}")
print(f"{'tavo-rex, UTF-8 locale':28}{ut:9.3f}{ut / xt:8.3f}{int(um):10}"
      f"   ({int(usize) / 2**20:.1f} MiB, {ut / t:.2f} x the code page)")
print(f"{'xxd':28}{xt:9.3f}{1:8.3f}{int(xm):10}")
print(f"{'hexdump -C':28}{ht:9.3f}{ht / xt:8.3f}{int(hm):10}")
print(f"goal: at most 0.25 x xxd; tavo-rex / hexdump -C = {t / ht:.3f}")
PY

#!/usr/bin/env bash
# The upload speed limit: two workers sharing one limit upload to a loopback sink for
# 30 s at 1, 5 and 20 MB/s; the ratio is the measured throughput over the cap (target
# 0.95 to 1.02 at each). Then the uncapped upload with the limiter present but lifted,
# beside the same upload without one (target >= 0.98; higher is better).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
bin=${BUILD:?BUILD must name the benchmark build folder}/bench

work=$(mktemp -d)
"$bin/api_bench_sink" "$work/port" &
sink=$!
trap 'kill "$sink" 2>/dev/null; wait "$sink" 2>/dev/null; rm -rf "$work"' EXIT
while [ ! -s "$work/port" ]; do sleep 0.05; done
port=$(cat "$work/port")

for cap in 1 5 20; do
  measured=$("$bin/api_bench_throttle" "$port" "$cap" 30)
  report "throttle_accuracy_${cap}MBps" "$measured" "$((cap * 1000000))" B/s
done

# Alternating runs, the best of each side.
lifted=0 none=0
for _ in 1 2 3; do
  t=$("$bin/api_bench_throttle" "$port" off 5)
  [ "$t" -gt "$lifted" ] && lifted=$t
  t=$("$bin/api_bench_throttle" "$port" none 5)
  [ "$t" -gt "$none" ] && none=$t
done
report throttle_uncapped_with_limiter_vs_without "$lifted" "$none" B/s

#!/usr/bin/env bash
# The upload engine sending 1 GB of photos to the development service over loopback,
# next to curl -T PUTting the same parts to the same storage endpoint. Throughput:
# higher ratios are better, target >= 0.7 against curl sending the parts one after
# another. A second line compares with curl sending two at a time, as the engine's two
# workers do. Peak memory of the uploader is reported against 64 MiB: target ratio < 1.
# The engine's time includes what curl's does not: five SHA-256 passes over every byte
# (verification, the check before each part and before completion), the service's JSON
# exchanges and its completion of every photo. Comment lines show the service's time by
# operation and the processor seconds of each run: on a machine with few cores, where
# the service shares them, the runs are bound by processor time, not by the network.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
build=${BUILD:?BUILD must name the benchmark build folder}
bin=$build/bench
mib=${QUEUE_BENCH_MIB:-1024}

work=$(mktemp -d)
service=""
trap '[ -n "$service" ] && kill "$service" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

# Every run gets a development service of its own, started fresh, so that no run finds
# memory that an earlier one left behind. Sets service, origin, token and account.
start_service() {
  rm -f "$work/service.out"
  "$build/tools/devservice/brenvale-devservice" --auto-approve >"$work/service.out" \
    2>"$work/service.err" &
  service=$!
  while [ ! -s "$work/service.out" ]; do
    kill -0 "$service" 2>/dev/null || { cat "$work/service.err" >&2; exit 1; }
    sleep 0.05
  done
  origin=$(head -1 "$work/service.out")
  read -r token account < <("$bin/queue_bench" pair "$origin")
}
stop_service() {
  kill "$service"
  wait "$service" 2>/dev/null || true
  service=""
}

"$bin/queue_bench" photos "$work/photos" "$mib"
bytes=$(du -sb "$work/photos" | cut -f1)
cat "$work"/photos/* >/dev/null  # page cache warm for both sides

# Processor seconds the service has used so far.
service_cpu() {
  awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$service/stat"
}
# timed_run NAME CMD...: runs CMD, leaving "wall peak_kib cpu_s service_cpu_s" in $work/NAME.
timed_run() {
  local name=$1 before after
  shift
  before=$(service_cpu)
  /usr/bin/time -f '%e %M %U %S' -o "$work/$name.time" "$@" || {
    cat "$work/$name.err" >&2
    exit 1
  }
  after=$(service_cpu)
  read -r wall peak user sys < "$work/$name.time"
  echo "$wall $peak $(python3 -c "print(f'{$user + $sys:.2f}')") $(python3 -c "print(f'{$after - $before:.2f}')")" >"$work/$name"
}

# Reference: the same parts, cut into files, PUT by curl -T over one connection, one
# after another and then two at a time; each run opens its own uploads first.
curl_run() {
  local name=$1
  shift
  start_service
  "$bin/queue_bench" curlcfg "$origin" "$token" "$account" "$work/photos" "$work/parts" \
    "$work/$name.cfg"
  cat "$work"/parts/* >/dev/null
  # (curl draws a progress meter for parallel transfers even when silent; keep it apart)
  timed_run "$name" sh -c 'curl -sS "$@" 2>"$0"' "$work/$name.err" "$@" -K "$work/$name.cfg"
  stop_service
}
curl_run curl1
curl_run curl2 --parallel --parallel-max 2

# Ours: the whole road from a fresh journal: intake, verification, upload, completion.
start_service
timed_run engine sh -c '"$1" upload "$2" "$3" "$4" "$5" "$6" 2>"$7"' sh "$bin/queue_bench" \
  "$origin" "$token" "$account" "$work/photos" "$work/data0" "$work/engine.err"
stop_service
grep '^# ' "$work/engine.err" || true
read -r ours_s peak ours_cpu ours_service < "$work/engine"
read -r ref1_s _ ref1_cpu ref1_service < "$work/curl1"
read -r ref2_s _ ref2_cpu ref2_service < "$work/curl2"
echo "# processor seconds (client + service): engine $ours_cpu + $ours_service," \
  "curl one at a time $ref1_cpu + $ref1_service, curl two at a time $ref2_cpu + $ref2_service"

mb() { python3 -c "print(f'{$bytes / $1 / 1e6:.1f}')"; }
report queue_upload_1GB_throughput_vs_curl_put "$(mb "$ours_s")" "$(mb "$ref1_s")" MB/s
report queue_upload_1GB_throughput_vs_curl_put_two_at_a_time "$(mb "$ours_s")" "$(mb "$ref2_s")" MB/s
report queue_upload_1GB_peak_memory_vs_64MiB "$peak" 65536 KiB

#!/usr/bin/env bash
# The upload engine sending 1 GB of photos to the development service over loopback,
# next to curl PUTting the same parts to the same storage endpoint (two transfers at a
# time, like the engine's two workers). Throughput: higher ratios are better, target
# >= 0.7. Peak memory of the uploader is reported against 64 MiB: target ratio < 1.
# The engine's time includes what curl's does not: verification, the service's JSON
# exchanges and its completion of every photo; a comment line shows that service time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
build=${BUILD:?BUILD must name the benchmark build folder}
bin=$build/bench
mib=${QUEUE_BENCH_MIB:-1024}

work=$(mktemp -d)
"$build/tools/devservice/brenvale-devservice" --auto-approve >"$work/service.out" 2>"$work/service.err" &
service=$!
trap 'kill "$service" 2>/dev/null; wait "$service" 2>/dev/null; rm -rf "$work"' EXIT
while [ ! -s "$work/service.out" ]; do
  kill -0 "$service" 2>/dev/null || { cat "$work/service.err" >&2; exit 1; }
  sleep 0.05
done
origin=$(head -1 "$work/service.out")

"$bin/queue_bench" photos "$work/photos" "$mib"
bytes=$(du -sb "$work/photos" | cut -f1)
read -r token account < <("$bin/queue_bench" pair "$origin")
cat "$work"/photos/* >/dev/null  # page cache warm for both sides

# Reference: the same parts, already cut into files, PUT by one curl with two at a time.
"$bin/queue_bench" curlcfg "$origin" "$token" "$account" "$work/photos" "$work/parts" "$work/curl.cfg"
cat "$work"/parts/* >/dev/null
# (curl draws a progress meter for parallel transfers even when silent; keep it apart)
curl_put() { curl -sS --parallel --parallel-max 2 -K "$work/curl.cfg" 2>"$work/curl.err"; }
ref_s=$(seconds_of curl_put)

# Ours: the whole road from a fresh journal: intake, verification, upload, completion.
/usr/bin/time -f '%e %M' -o "$work/time" "$bin/queue_bench" upload "$origin" "$token" "$account" \
  "$work/photos" "$work/data0" 2>"$work/engine.err" || { cat "$work/engine.err" >&2; exit 1; }
read -r ours_s peak < "$work/time"
grep '^# ' "$work/engine.err" || true

mb() { python3 -c "print(f'{$bytes / $1 / 1e6:.1f}')"; }
report queue_upload_1GB_throughput_vs_curl_put "$(mb "$ours_s")" "$(mb "$ref_s")" MB/s
report queue_upload_1GB_peak_memory_vs_64MiB "$peak" 65536 KiB

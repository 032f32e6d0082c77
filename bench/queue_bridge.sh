#!/usr/bin/env bash
# The upload engine sending 1 GB of photos to the development service with the
# Lightroom bridge running beside it on the same journal (its maintenance pass follows
# every journal change, each saved part among them), next to the same upload without
# the bridge. Throughput: higher is better, target ratio >= 0.95. Each side runs twice,
# alternating, against a fresh service; the better run of each counts.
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

"$bin/queue_bench" photos "$work/photos" "$mib"
bytes=$(du -sb "$work/photos" | cut -f1)
cat "$work"/photos/* >/dev/null  # page cache warm for every run

# upload_seconds NAME [bridge]: wall seconds of one whole upload from a fresh journal.
upload_seconds() {
  local name=$1 start end
  shift
  rm -f "$work/service.out"
  "$build/tools/devservice/brenvale-devservice" --auto-approve >"$work/service.out" \
    2>"$work/service.err" &
  service=$!
  while [ ! -s "$work/service.out" ]; do
    kill -0 "$service" 2>/dev/null || { cat "$work/service.err" >&2; exit 1; }
    sleep 0.05
  done
  local origin token account
  origin=$(head -1 "$work/service.out")
  read -r token account < <("$bin/queue_bench" pair "$origin")
  rm -rf "$work/$name"
  start=$(date +%s.%N)
  "$bin/queue_bench" upload "$origin" "$token" "$account" "$work/photos" "$work/$name" "$@" \
    2>"$work/$name.err" || { cat "$work/$name.err" >&2; exit 1; }
  end=$(date +%s.%N)
  kill "$service"
  wait "$service" 2>/dev/null || true
  service=""
  python3 -c "print(f'{$end - $start:.3f}')"
}

best() { python3 -c "print(min($1, $2))"; }
without1=$(upload_seconds without1)
with1=$(upload_seconds with1 bridge)
without2=$(upload_seconds without2)
with2=$(upload_seconds with2 bridge)
echo "# seconds without the bridge: $without1 $without2; with it: $with1 $with2"
without=$(best "$without1" "$without2")
with=$(best "$with1" "$with2")
mb() { python3 -c "print(f'{$bytes / $1 / 1e6:.1f}')"; }
report queue_upload_1GB_with_bridge_vs_without "$(mb "$with")" "$(mb "$without")" MB/s

#!/usr/bin/env bash
# Photos handed over by a command next to copying them. Lower ratios are better.
# - handoff_500_vs_cp: median seconds of `brenvale-uploader add --gallery ID FOLDER` for
#   500 photos of 200 kB, from the command's start until it returns with every photo
#   recorded as a job in the running uploader's journal, next to `cp` of the same 500
#   files into an empty folder. Goal: ratio <= 2. Each run adds the photos to a gallery
#   of its own, so every run records 500 new jobs; the runs alternate with cp.
# - handoff_copy_500_vs_cp: the same through the copy path the darktable storage uses
#   (`add --copy` of the 500 files: each is copied into the data folder first), next to
#   the same cp. Goal: ratio <= 2. The copies are flushed to disk before the command
#   returns (a copy that was acknowledged must survive a crash of the machine), which cp
#   does not do; handoff_copy_500_vs_durable_cp sets them beside cp followed by a flush
#   of its folder's file system (sync -f), the same work.
# The uploader runs connected to the development service, with its token in a private
# Secret Service (the script runs itself inside tests/platform/with_keyring.sh).
# HANDOFF_BENCH_RUNS sets the runs (default 5).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
if [ -z "${BRENVALE_KEYRING_SESSION:-}" ]; then
  exec "$root/tests/platform/with_keyring.sh" bash "$0" "$@"
fi
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
build=${BUILD:?BUILD must name the benchmark build folder}
uploader=$build/src/app/brenvale-uploader
runs=${HANDOFF_BENCH_RUNS:-5}
photos=500

work=$(mktemp -d)
service_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  pkill -f -- "-data-dir $work/data" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mapfile -t lines < <("$root/tools/devservice/run-demo.sh" \
  --bin "$build/tools/devservice/brenvale-devservice" --background -- --auto-approve \
  --state "$work/service.json")
origin=${lines[0]:-}
service_pid=${lines[2]:-}
[ -n "$service_pid" ] || { echo "handoff: the development service did not start" >&2; exit 1; }
# Parts take long enough that uploading does not compete with the hand-off being timed.
curl -s -X POST -H 'Content-Type: application/json' \
  -d '{"path": "/storage/", "latencyMs": 60000}' "$origin/dev/faults" >/dev/null

mkdir -p "$work/photos" && mkdir -m 700 "$work/data"
"$build/bench/handoff_prepare" "$origin" "$work/photos" "$photos"

export QT_QPA_PLATFORM=offscreen
command=("$uploader" -data-dir "$work/data" -app-url "$origin")
"${command[@]}" status >/dev/null  # starts the uploader and waits for its connection

: >"$work/ours.txt"
: >"$work/copied.txt"
: >"$work/cp.txt"
: >"$work/cp_sync.txt"
files=("$work/photos"/*.jpg)
for i in $(seq "$runs"); do
  seconds_of "${command[@]}" add --gallery "$(printf 'gal-%04d' "$((i + 10))")" "$work/photos" \
    >>"$work/ours.txt"
  seconds_of "${command[@]}" add --copy --gallery "$(printf 'gal-%04d' "$((i + 30))")" \
    "${files[@]}" >>"$work/copied.txt"
  rm -rf "$work/copy" && mkdir "$work/copy"
  seconds_of cp "$work/photos"/. -r "$work/copy" >>"$work/cp.txt"
  rm -rf "$work/copy" && mkdir "$work/copy" && sync -f "$work"
  seconds_of sh -c 'cp "$1"/. -r "$2" && sync -f "$2"' sh "$work/photos" "$work/copy" \
    >>"$work/cp_sync.txt"
done
jobs=$(python3 -c "
import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute('SELECT count(*) FROM upload_jobs').fetchone()[0])" \
  "$work/data/queue.sqlite")
if [ "$jobs" -ne $((2 * runs * photos)) ]; then
  echo "handoff: the journal holds $jobs jobs, not $((2 * runs * photos))" >&2
  exit 1
fi
median_of() { python3 -c "import statistics,sys; print(statistics.median(float(l) for l in open(sys.argv[1])))" "$1"; }
report handoff_500_vs_cp "$(median_of "$work/ours.txt")" "$(median_of "$work/cp.txt")" s
report handoff_copy_500_vs_cp "$(median_of "$work/copied.txt")" "$(median_of "$work/cp.txt")" s
report handoff_copy_500_vs_durable_cp "$(median_of "$work/copied.txt")" \
  "$(median_of "$work/cp_sync.txt")" s

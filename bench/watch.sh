#!/usr/bin/env bash
# Watch folders, with the settle time at 0 so that the watcher's own path is timed.
# Lower ratios are better.
#   watch_latency_vs_inotify: median time from a photo's close to its job in the journal,
#     beside the time raw inotify takes to report the close (target <= 1.5 plus the
#     settle time). The journal write alone is shown too: what the watcher adds is
#     ours - write - reference.
#   watch_initial_10k_vs_intake: 10,000 photos already in a folder at the start, found by
#     the watcher's first scan and accepted, beside the intake of the same folder
#     (target <= 1.2).
#   watch_idle_10k_500_folders: CPU seconds and wake-ups over 20 idle seconds while
#     watching 10,000 photos in 500 folders (target: no wake-ups).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
bin=${BUILD:?BUILD must name the benchmark build folder}/bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Alternating runs, the median of each side.
lat_ours=() lat_ref=() lat_write=()
for i in 1 2 3 4 5; do
  rm -rf "$work/l" && mkdir -p "$work/l/watched" "$work/l/raw" "$work/l/written"
  lat_ours+=("$("$bin/watch_bench" latency "$work/l/watched" "$work/l/journal.sqlite" 200)")
  lat_ref+=("$("$bin/watch_bench" raw "$work/l/raw" 200)")
  lat_write+=("$("$bin/watch_bench" write "$work/l/written" "$work/l/journal2.sqlite" 200)")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ours=$(median "${lat_ours[@]}")
ref=$(median "${lat_ref[@]}")
write=$(median "${lat_write[@]}")
report watch_latency_vs_inotify "$ours" "$ref" s
report watch_latency_vs_inotify_plus_journal_write "$ours" \
  "$(python3 -c "print($ref + $write)")" s

python3 - "$work/tree" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(500):
    folder = os.path.join(root, f"f{d:03}")
    os.makedirs(folder)
    for i in range(20):
        with open(os.path.join(folder, f"img{i:02}.jpg"), "wb") as out:
            out.write(b"\xff\xd8" + bytes([d % 256, i]) * 200 + b"\xff\xd9")
PY
initial() { rm -f "$work/i.sqlite"*; "$bin/watch_bench" initial "$work/tree" "$work/i.sqlite" 10000; }
intake() { rm -f "$work/i.sqlite"*; "$bin/watch_bench" intake "$work/tree" "$work/i.sqlite"; }
initial && intake
ours=$(best_of 5 initial)
ref=$(best_of 5 intake)
report watch_initial_10k_vs_intake "$ours" "$ref" s

rm -f "$work/i.sqlite"*
read -r cpu wakeups < <("$bin/watch_bench" idle "$work/tree" "$work/i.sqlite" 10000 20)
echo "watch_idle_10k_500_folders cpu=${cpu}s wakeups=${wakeups} over 20s"

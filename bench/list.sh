#!/usr/bin/env bash
# The window's upload list with 100,000 jobs. Times are wall-clock: run on a quiet machine.
# - list_reload_100k_vs_sqlite3_cli: a full list load as the window runs it, from the
#   change notification to the model updated on the UI thread, against sqlite3 printing
#   the same payloads from the same query (the best of five runs); goal <= 3. The
#   journal's part of it, reading the rows, is journal.sh's
#   journal_visible_uploads_100k_vs_sqlite3_cli. Printed beside it: the longest the UI
#   thread went without running its event loop during that load (goal <= 50 ms), and the
#   same two for the usual reload while uploading (same rows, some changed).
# - list_memory_per_job_vs_2kib: peak memory with 100,000 jobs listed minus the peak
#   with none, per job, against 2 KiB; goal <= 1.
# - list_scroll_100k_slowest_frame_vs_16ms: the slowest frame of a scroll through all
#   rows in 2,000 steps, each painted, against one 60 Hz frame; goal < 1.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
BUILD=${BUILD:?BUILD must name the benchmark build folder}
journal_bin=$BUILD/bench/journal_bench
list_bin=$BUILD/bench/list_bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$journal_bin" --make-listing "$work/list.sqlite" 100000

list_sql="SELECT payload,control FROM upload_jobs WHERE account='bench-account' AND origin='https://bench.example' AND (dismissed=0 OR NOT ((state='cancelled' OR (state='complete' AND length(COALESCE(json_extract(payload,'\$.PhotoID'),''))>0)) AND control!='pause' AND COALESCE(json_extract(payload,'\$.RetryRequestID'),'')='')) ORDER BY rowid"
ref=$(best_of 5 sqlite3 "$work/list.sqlite" "$list_sql")

field() {  # field NAME LINE: the value of NAME=value in LINE
  tr ' ' '\n' <<<"$2" | sed -n "s/^$1=//p"
}
best_line=""
for _ in 1 2 3; do
  line=$("$list_bin" reload "$work/list.sqlite")
  if [ -z "$best_line" ] || python3 -c "import sys; sys.exit(0 if $(field reload "$line") < $(field reload "$best_line") else 1)"; then
    best_line=$line
  fi
done
report list_reload_100k_vs_sqlite3_cli "$(field reload "$best_line")" "$ref" s
echo "list_reload_100k ui_block=$(field ui_block "$best_line")s steady_reload=$(field steady_reload "$best_line")s steady_ui_block=$(field steady_ui_block "$best_line")s (goal: ui_block <= 0.05s)"

with=$(field peak_kib "$("$list_bin" memory "$work/list.sqlite")")
rows=$(field rows "$("$list_bin" memory "$work/list.sqlite")")
without=$(field peak_kib "$("$list_bin" memory none)")
per_job=$(python3 -c "print(($with - $without) * 1024 / $rows)")
report list_memory_per_job_vs_2kib "$per_job" 2048 B

slowest=$(field slowest "$("$list_bin" scroll "$work/list.sqlite")")
report list_scroll_100k_slowest_frame_vs_16ms "$slowest" 0.016 s

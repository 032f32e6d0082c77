#!/usr/bin/env bash
# The journal next to the sqlite3 tool. Lower ratios are better. Times are wall-clock:
# run on a quiet machine.
# - journal_accept_10k_vs_sqlite3_cli: AcceptUploads of 10,000 candidates in batches of
#   100 against sqlite3 running the same inserts (same rows, schema, WAL and
#   synchronous FULL, one transaction per 100). Both are bound by the 100 commits;
#   expect about 1.
# - journal_next_upload_100k_vs_1k: one NextUpload in a journal of 100,000 jobs against
#   one in a journal of 1,000 of the same shape. The partial indexes keep it flat:
#   expect about 1; a table scan shows as tens or more.
# - journal_visible_uploads_100k_vs_sqlite3_cli: listing the 100,000 jobs as records
#   against sqlite3 printing the same payload texts from the same query and index; the
#   difference is the decoding of every record, which runs beside the reading on a
#   second thread. Both are the best of eleven runs: on a shared machine a listing's
#   time swings by half between runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
bin=${BUILD:?BUILD must name the benchmark build folder}/bench/journal_bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bin" --benchmark_format=json --benchmark_min_time=0.5 --benchmark_filter=-BM_VisibleUploads \
  >"$work/ours.json"
# The listing is timed like its reference below: the best of eleven single runs.
"$bin" --benchmark_format=json --benchmark_filter=BM_VisibleUploads --benchmark_min_time=0 \
  --benchmark_repetitions=11 >"$work/listing.json"
value() {  # value NAME: real time of one benchmark (the best of its repetitions), in seconds
  python3 - "$work/ours.json" "$work/listing.json" "$1" <<'PY'
import json, sys
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
times = [b["real_time"] * scale[b["time_unit"]]
         for f in sys.argv[1:3] for b in json.load(open(f))["benchmarks"]
         if b["name"] == sys.argv[3] and b.get("run_type", "iteration") == "iteration"]
if times:
    print(f'{min(times):.9f}')
else:
    sys.exit(f"missing benchmark {sys.argv[3]}")
PY
}

# AcceptUploads against the same inserts through the sqlite3 tool.
"$bin" --reference-sql >"$work/inserts.sql"
sqlite_insert() {
  rm -f "$work/ref.sqlite" "$work/ref.sqlite-wal" "$work/ref.sqlite-shm"
  "$bin" --make-journal "$work/ref.sqlite"
  local start end
  start=$(date +%s.%N)
  sqlite3 "$work/ref.sqlite" <"$work/inserts.sql" >/dev/null
  end=$(date +%s.%N)
  python3 -c "print(f'{$end - $start:.6f}')"
}
best=""
for _ in 1 2 3; do
  t=$(sqlite_insert)
  if [ -z "$best" ] || python3 -c "import sys; sys.exit(0 if $t < $best else 1)"; then best=$t; fi
done
report journal_accept_10k_vs_sqlite3_cli "$(value BM_AcceptUploads/iterations:3/real_time)" "$best" s

report journal_next_upload_100k_vs_1k "$(value BM_NextUpload/100000/real_time)" \
  "$(value BM_NextUpload/1000/real_time)" s

# The listing against sqlite3 printing the same rows of a journal of the same shape.
"$bin" --make-listing "$work/list.sqlite" 100000
list_sql="SELECT payload,control FROM upload_jobs WHERE account='bench-account' AND origin='https://bench.example' AND (dismissed=0 OR NOT ((state='cancelled' OR (state='complete' AND length(COALESCE(json_extract(payload,'\$.PhotoID'),''))>0)) AND control!='pause' AND COALESCE(json_extract(payload,'\$.RetryRequestID'),'')='')) ORDER BY rowid"
ref=$(best_of 11 sqlite3 "$work/list.sqlite" "$list_sql")
report journal_visible_uploads_100k_vs_sqlite3_cli "$(value BM_VisibleUploads/100000/real_time)" "$ref" s

#!/usr/bin/env bash
# The part upload next to curl uploading the same amount over loopback. Lower ratios
# are better. Targets: time <= 1.5 of curl; peak memory of a 64 MiB part within 1 MiB
# of an 8 MiB part (the part is streamed, never held); peak memory at most 1.5 of curl.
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
url="http://127.0.0.1:$port/bucket/part"

head -c $((8 * 1024 * 1024)) /dev/urandom >"$work/part8"
curl_put() { curl -sS -o /dev/null -H 'Expect:' -T "$1" "$url"; }

"$bin/api_bench_put" "$port" 8
ours=$(best_of 5 "$bin/api_bench_put" "$port" 8)
ref=$(best_of 5 curl_put "$work/part8")
report api_put_8MiB_vs_curl_upload "$ours" "$ref" s

ours=$(peak_kib "$bin/api_bench_put" "$port" 8)
ref=$(peak_kib curl -sS -o /dev/null -H 'Expect:' -T "$work/part8" "$url")
report api_put_peak_memory_8MiB_vs_curl_upload "$ours" "$ref" KiB

big=$(peak_kib "$bin/api_bench_put" "$port" 64)
report api_put_peak_memory_64MiB_vs_8MiB "$big" "$ours" KiB

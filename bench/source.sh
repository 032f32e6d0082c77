#!/usr/bin/env bash
# Intake scan and source verification next to reference tools, page cache warm.
# Lower ratios are better. Targets: verify <= 1.15, scan <= 2, peak memory of a 100 MB
# verification within 1 MiB of a 10 MB one.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
bin=${BUILD:?BUILD must name the benchmark build folder}/bench
# CPU seconds (user + system) of the best of N runs: steadier than wall time when other
# work shares the machine.
cpu_best_of() {
  local n=$1 best="" t
  shift
  for _ in $(seq "$n"); do
    t=$( { /usr/bin/time -f '%U %S' "$@" >/dev/null; } 2>&1 | tail -1 | awk '{print $1 + $2}')
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

head -c 100000000 /dev/urandom >"$work/big.jpg"
head -c 10000000 /dev/urandom >"$work/small.jpg"
python3 - "$work/tree" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(100):
    folder = os.path.join(root, f"f{d:03}")
    os.makedirs(folder)
    for i in range(500):
        name = f"img{i:03}.jpg" if i % 2 == 0 else f"note{i:03}.txt"
        with open(os.path.join(folder, name), "wb") as out:
            out.write(b"x" * (1 + i % 200))
PY
cat "$work/big.jpg" "$work/small.jpg" >/dev/null

# OpenVerified reads the file three times; so does the reference.
openssl_three_times() { for _ in 1 2 3; do openssl dgst -sha256 "$1"; done; }
"$bin/source_bench_verify" "$work/big.jpg" >/dev/null
ours=$(best_of 5 "$bin/source_bench_verify" "$work/big.jpg")
ref=$(best_of 5 openssl_three_times "$work/big.jpg")
report source_verify_100MB_vs_openssl_dgst_x3 "$ours" "$ref" s
ours=$(cpu_best_of 5 "$bin/source_bench_verify" "$work/big.jpg")
ref=$(cpu_best_of 5 bash -c 'for _ in 1 2 3; do openssl dgst -sha256 "$0"; done' "$work/big.jpg")
report source_verify_100MB_vs_openssl_dgst_x3_cpu "$ours" "$ref" s

find_jpegs() {
  find "$1" -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) -size +3c -printf '%s %T@ %i\n'
}
"$bin/source_bench_scan" "$work/tree" >/dev/null
find_jpegs "$work/tree" >/dev/null
ours=$(best_of 5 "$bin/source_bench_scan" "$work/tree")
ref=$(best_of 5 find_jpegs "$work/tree")
report source_scan_50000_files_vs_find "$ours" "$ref" s
ours=$(cpu_best_of 5 "$bin/source_bench_scan" "$work/tree")
ref=$(cpu_best_of 5 find "$work/tree" -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) -size +3c \
  -printf '%s %T@ %i\n')
report source_scan_50000_files_vs_find_cpu "$ours" "$ref" s

big_kib=$(peak_kib "$bin/source_bench_verify" "$work/big.jpg")
small_kib=$(peak_kib "$bin/source_bench_verify" "$work/small.jpg")
report source_verify_peak_memory_100MB_vs_10MB "$big_kib" "$small_kib" KiB

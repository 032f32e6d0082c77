# Shared helpers for the comparison scripts; sourced, not run.
# BUILD is the benchmark build folder (Release), set by scripts/bench.

# seconds_of CMD...: wall-clock seconds of one run of CMD (output discarded).
seconds_of() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  python3 -c "print(f'{$end - $start:.6f}')"
}

# best_of N CMD...: the smallest wall time of N runs.
best_of() {
  local n=$1 best="" t
  shift
  for _ in $(seq "$n"); do
    t=$(seconds_of "$@")
    if [ -z "$best" ] || python3 -c "import sys; sys.exit(0 if $t < $best else 1)"; then best=$t; fi
  done
  echo "$best"
}

# peak_kib CMD...: peak resident memory of CMD in KiB.
peak_kib() {
  /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1
}

# report NAME OURS REFERENCE UNIT: one comparison line, ratio = ours / reference.
report() {
  python3 -c "
name, ours, ref, unit = '$1', float('$2'), float('$3'), '$4'
ratio = ours / ref if ref else float('inf')
print(f'{name} ratio={ratio:.3f} ours={ours:g}{unit} reference={ref:g}{unit}')"
}

#!/usr/bin/env bash
# The uploader's start-up next to a bare Qt Widgets program showing an empty main
# window of the same size (700 x 560). Lower ratios are better.
# - startup_window_vs_bare_qt_<platform>: median milliseconds from just before the
#   program is executed to its window being up. Goal: ratio <= 1.5. The uploader starts
#   with an empty data folder each run, so the time covers creating the journal, the
#   start-up screen, building the main window and publishing the bridge. Its moment is
#   the bridge file "lightroom.json" appearing, which happens just before the window is
#   shown; the reference's is its window's first paint. The uploader's figure leaves
#   out its show and first paint, so it flatters the uploader by that much.
# - startup_idle_peak_rss_<platform>: median peak resident memory (VmHWM, KiB) once
#   the shown window has gone idle (an interval of 200 ms without processor time, at
#   most 5 s after it was shown).
# - startup_window_vs_qt_text_window_<platform> and startup_idle_peak_rss_vs_qt_text_
#   window_<platform>: the same against the bare program showing a File menu and a line
#   of text (its --text mode), for what any window with text pays on its first use of
#   fonts and a menu bar. No goal; it tells how much of the gap is the uploader's own.
# All programs are started by the same helper, which times them to the rename of the
# marker file into the watched folder (inotify) and stops them with SIGTERM. The runs
# alternate between them, each taking the lead in turn, so that noise hits all.
# The platform is "offscreen" (no display needed); when xvfb-run is there, a second
# set of lines runs both under Xvfb with the xcb platform, and when weston is there, a
# third on a headless Weston with the wayland platform.
# STARTUP_BENCH_RUNS sets the runs per program (default 15).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
build=${BUILD:?BUILD must name the benchmark build folder}
ours_bin=$build/src/app/brenvale-uploader
ref_bin=$build/bench/startup_bare_window
probe=$build/bench/startup_wait_file
runs=${STARTUP_BENCH_RUNS:-15}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A fresh home for one run: empty config, no session bus (so no keyring is asked), and
# a private runtime folder. Sets run_dir.
fresh_run_dir() {
  run_dir=$work/run
  rm -rf "$run_dir"
  mkdir -p "$run_dir/config" "$run_dir/marker"
  mkdir -m 700 "$run_dir/runtime" "$run_dir/data"
}

# probe_env CMD...: CMD under the helper with the run's environment.
probe_env() {
  env XDG_CONFIG_HOME="$run_dir/config" XDG_RUNTIME_DIR="$run_dir/runtime" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$run_dir/no-bus" QT_QPA_PLATFORM="$platform" \
    "$probe" "$@"
}

# run_one ours|reference|text: one timed start; appends "shown_ms idle_peak_kib" to
# the program's results.
run_one() {
  local line
  fresh_run_dir
  if [ "$1" = ours ]; then
    line=$(probe_env "$run_dir/data" lightroom.json "$run_dir/log" -- \
      "$ours_bin" -data-dir "$run_dir/data" -app-url http://127.0.0.1:9) || {
      tail -20 "$run_dir/log" >&2
      return 1
    }
  else
    local mode=()
    [ "$1" = text ] && mode=(--text)
    line=$(probe_env "$run_dir/marker" shown "$run_dir/log" -- "$ref_bin" "$run_dir/marker" \
      "${mode[@]}") || {
      tail -20 "$run_dir/log" >&2
      return 1
    }
  fi
  case "$line" in
    *" exit=0") ;;
    *) echo "startup: $1 did not exit cleanly after SIGTERM: $line" >&2 ;;
  esac
  python3 -c "
import sys
f = dict(kv.split('=') for kv in sys.argv[1].split())
print(f['shown_ms'], f['idle_peak_kib'])" "$line" >>"$work/$1.txt"
}

# median FILE COLUMN
median() {
  python3 -c "
import statistics, sys
vals = [float(l.split()[int(sys.argv[2])]) for l in open(sys.argv[1]) if l.strip()]
print(f'{statistics.median(vals):.1f}')" "$1" "$2"
}

spread() {  # spread FILE COLUMN: min-max, for the comment line
  python3 -c "
import sys
vals = [float(l.split()[int(sys.argv[2])]) for l in open(sys.argv[1]) if l.strip()]
print(f'{min(vals):.0f}-{max(vals):.0f}')" "$1" "$2"
}

measure() {
  local programs=(ours reference text)
  rm -f "$work/ours.txt" "$work/reference.txt" "$work/text.txt"
  # One unrecorded start of each first, so that none pays for cold file caches.
  for p in "${programs[@]}"; do run_one "$p"; done
  rm -f "$work/ours.txt" "$work/reference.txt" "$work/text.txt"
  for i in $(seq "$runs"); do
    # Each takes the lead in turn.
    for k in 0 1 2; do run_one "${programs[$(((i + k) % 3))]}"; done
  done
  echo "# startup $platform, $runs runs each: window ms ours $(spread "$work/ours.txt" 0)" \
    "reference $(spread "$work/reference.txt" 0); peak KiB ours $(spread "$work/ours.txt" 1)" \
    "reference $(spread "$work/reference.txt" 1); text window ms $(spread "$work/text.txt" 0)" \
    "KiB $(spread "$work/text.txt" 1)"
  report "startup_window_vs_bare_qt_$platform" "$(median "$work/ours.txt" 0)" \
    "$(median "$work/reference.txt" 0)" ms
  report "startup_idle_peak_rss_$platform" "$(median "$work/ours.txt" 1)" \
    "$(median "$work/reference.txt" 1)" KiB
  report "startup_window_vs_qt_text_window_$platform" "$(median "$work/ours.txt" 0)" \
    "$(median "$work/text.txt" 0)" ms
  report "startup_idle_peak_rss_vs_qt_text_window_$platform" "$(median "$work/ours.txt" 1)" \
    "$(median "$work/text.txt" 1)" KiB
}

if [ -n "${STARTUP_BENCH_PLATFORM:-}" ]; then
  # Re-entered under Xvfb below.
  platform=$STARTUP_BENCH_PLATFORM
  measure
  exit 0
fi

platform=offscreen
measure
if command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    env STARTUP_BENCH_PLATFORM=xcb bash "$here/startup.sh"
fi
if command -v weston >/dev/null; then
  # Weston's software renderer on a headless output; its socket by absolute path, as
  # every run has a runtime folder of its own. No input method: a headless Weston has no
  # seat, which Qt 6.4's Wayland text input does not expect.
  wl=$work/wayland
  mkdir -m 700 "$wl"
  XDG_RUNTIME_DIR=$wl weston --backend=headless-backend.so --use-pixman --socket=wayland-bench \
    --idle-time=0 --width=1280 --height=1024 >"$work/weston.log" 2>&1 &
  weston_pid=$!
  for _ in $(seq 200); do
    [ -S "$wl/wayland-bench" ] && break
    sleep 0.1
  done
  [ -S "$wl/wayland-bench" ] || { cat "$work/weston.log" >&2; exit 1; }
  env STARTUP_BENCH_PLATFORM=wayland WAYLAND_DISPLAY="$wl/wayland-bench" QT_IM_MODULE=none \
    bash "$here/startup.sh"
  kill "$weston_pid"
  wait "$weston_pid" 2>/dev/null || true
fi

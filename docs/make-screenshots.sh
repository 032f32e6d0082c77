#!/usr/bin/env bash
# Remakes the README's screenshots: runs the gui journey (tests/gui) once on a light
# and once on a dark desktop and keeps the main window at five moments, reduced with
# pngquant, and takes the waiting hand-off from the window tests' run. Needs a built
# and tested folder (default build/).
#
#   docs/make-screenshots.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=docs/screenshots
tmp=$(mktemp -d "${TMPDIR:-/tmp}/brenvale-shots-XXXXXX")
trap 'rm -rf "$tmp"' EXIT

for variant in light dark; do
  flags=()
  [ "$variant" = dark ] && flags=(--dark)
  /usr/bin/python3 tests/gui/user_journey.py --uploader "$build/src/app/brenvale-uploader" \
    --devservice "$build/tools/devservice/brenvale-devservice" --build-dir "$build" \
    --screenshots "$tmp/$variant" "${flags[@]}" >"$tmp/$variant.log" 2>&1 ||
    { cat "$tmp/$variant.log" >&2; exit 1; }
  for pair in 01-empty:empty 02-pairing:pairing 03-picker:picker 04-uploading:uploading \
    04-finished:finished; do
    pngquant --force --quality 60-85 --speed 1 --output "$out/$variant-${pair#*:}.png" \
      "$tmp/$variant/gui-${pair%%:*}-window.png"
  done
done
# The window with photos that another program handed over, from the window tests.
pngquant --force --quality 60-85 --speed 1 --output "$out/handoff-waiting.png" \
  "$build/screenshots/handoff_waiting.png"
# The watch folders' dialog and the window watching one, from the window tests.
pngquant --force --quality 60-85 --speed 1 --output "$out/watch-folders-dialog.png" \
  "$build/screenshots/watch_folders_light.png"
pngquant --force --quality 60-85 --speed 1 --output "$out/watch-folders.png" \
  "$build/screenshots/window_watch_folders.png"
# The upload speed limit, from the window tests.
pngquant --force --quality 60-85 --speed 1 --output "$out/network.png" \
  "$build/screenshots/network_light.png"
pngquant --force --quality 60-85 --speed 1 --output "$out/uploads-wait.png" \
  "$build/screenshots/uploads_wait_metered.png"
# The window in German, light and dark, from the window tests.
for variant in light dark; do
  pngquant --force --quality 60-85 --speed 1 --output "$out/german-$variant.png" \
    "$build/screenshots/german_window_$variant.png"
done
du -ch "$out"/*.png | tail -1

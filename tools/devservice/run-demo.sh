#!/usr/bin/env bash
# Starts the development service on a system-chosen loopback port and prints, one per
# line: the origin it serves and a sample upload link for its first gallery.
#
#   run-demo.sh [--bin PATH] [--background] [-- SERVICE OPTIONS...]
#
# In the foreground the script then waits for the service (Ctrl-C stops it). With
# --background it prints a third line, the service's process id, and returns while the
# service keeps running; stop it with kill PID.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
bin="${BRENVALE_DEVSERVICE:-$root/build/tools/devservice/brenvale-devservice}"
background=0
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bin="$2"; shift 2 ;;
    --background) background=1; shift ;;
    --) shift; break ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    *) echo "run-demo.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
if [ ! -x "$bin" ]; then
  echo "run-demo.sh: $bin is not built (cmake --build build --target brenvale-devservice)" >&2
  exit 1
fi

out="$(mktemp "${TMPDIR:-/tmp}/brenvale-devservice.XXXXXX")"
"$bin" --listen 127.0.0.1:0 "$@" >"$out" </dev/null &
pid=$!
cleanup_out() { rm -f "$out"; }
trap cleanup_out EXIT

origin=""
for _ in $(seq 1 200); do
  if IFS= read -r line <"$out" && [ -n "$line" ]; then
    origin="$line"
    break
  fi
  if ! kill -0 "$pid" 2>/dev/null; then break; fi
  sleep 0.05
done
if [ -z "$origin" ]; then
  echo "run-demo.sh: the development service did not start" >&2
  kill "$pid" 2>/dev/null || true
  exit 1
fi

if ! answer="$(curl -fsS -X POST -H 'Content-Type: application/json' -d '{}' "$origin/dev/handoffs")"; then
  echo "run-demo.sh: could not make a sample upload link" >&2
  kill "$pid" 2>/dev/null || true
  exit 1
fi
link="$(printf '%s' "$answer" | sed -n 's/.*"link":"\([^"]*\)".*/\1/p')"

echo "$origin"
echo "$link"
if [ "$background" = 1 ]; then
  echo "$pid"
  exit 0
fi
echo "Galleries: $origin/  (Ctrl-C stops the service)" >&2
trap 'kill "$pid" 2>/dev/null || true' INT TERM
wait "$pid"

#!/bin/sh
# Runs a program on a private session bus that starts nothing on demand, with the
# stand-in keyring of stuck_keyring.py on it (--prompt or --silent), or with no Secret
# Service at all (--none). The mode is passed on in STUCK_KEYRING.
# Usage: with_stuck_keyring.sh --prompt|--silent|--none program [args...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
mode=$1
shift

if [ -z "${BRENVALE_BARE_BUS:-}" ]; then
  status=0
  BRENVALE_BARE_BUS=1 dbus-run-session --config-file="$here/bare_bus.conf" -- \
    "$0" "$mode" "$@" || status=$?
  exit "$status"
fi

# Inside the private bus. The stand-in leaves with the bus when dbus-run-session ends.
export STUCK_KEYRING="$mode"
if [ "$mode" != --none ]; then
  /usr/bin/python3 "$here/stuck_keyring.py" "$mode" >/dev/null &
  gdbus wait --session --timeout 10 org.freedesktop.secrets
fi
exec "$@"

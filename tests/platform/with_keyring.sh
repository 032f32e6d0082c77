#!/bin/sh
# Runs a program against a fresh Secret Service: a private session bus with a new
# keyring daemon whose login keyring is unlocked with an empty password, in a
# throw-away home folder. Usage: with_keyring.sh program [args...]
set -eu

if [ -z "${BRENVALE_KEYRING_SESSION:-}" ]; then
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/brenvale-keyring-XXXXXX")
  trap 'rm -rf "$tmp"' EXIT INT TERM
  export HOME="$tmp/home"
  export XDG_CONFIG_HOME="$tmp/home/.config"
  export XDG_DATA_HOME="$tmp/home/.local/share"
  export XDG_CACHE_HOME="$tmp/home/.cache"
  export XDG_RUNTIME_DIR="$tmp/run"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$tmp" "$XDG_RUNTIME_DIR"
  unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
  status=0
  BRENVALE_KEYRING_SESSION=1 dbus-run-session -- "$0" "$@" || status=$?
  exit "$status"
fi

# Inside the private bus. The daemon will not create a login keyring with an empty
# password without asking through a prompt (there is no display), so the keyring is
# laid down in the unencrypted form the daemon itself uses for an empty password and
# made the default; the daemon then starts and unlocks it with the empty password.
keyrings="$XDG_DATA_HOME/keyrings"
mkdir -p "$keyrings"
printf '[keyring]\ndisplay-name=login\nctime=0\nmtime=0\nlock-on-idle=false\nlock-after=false\n' \
  >"$keyrings/login.keyring"
printf 'login' >"$keyrings/default"
chmod 700 "$keyrings"
chmod 600 "$keyrings/login.keyring" "$keyrings/default"
printf '' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
gdbus wait --session --timeout 10 org.freedesktop.secrets
# The daemon leaves with the bus when dbus-run-session ends.
exec "$@"

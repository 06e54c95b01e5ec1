#!/usr/bin/env bash
# Runs a command with a private, unlocked gnome-keyring on the current D-Bus session bus.
# Meant to run inside dbus-run-session, so the keyring and the bus go away with the command.
set -euo pipefail
keyring_home=$(mktemp -d "${TMPDIR:-/tmp}/cvt-keyring-XXXXXX")
chmod 700 "$keyring_home"
cleanup() {
  if [ -n "${GNOME_KEYRING_PID:-}" ] && [ "$GNOME_KEYRING_PID" -gt 1 ] 2>/dev/null; then
    kill "$GNOME_KEYRING_PID" 2>/dev/null || true
  fi
  rm -rf "$keyring_home"
}
trap cleanup EXIT
export XDG_DATA_HOME="$keyring_home/data" XDG_CONFIG_HOME="$keyring_home/config" XDG_RUNTIME_DIR="$keyring_home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The password only protects this throw-away keyring.
eval "$(printf 'cvt-test\n' | gnome-keyring-daemon --unlock --components=secrets --daemonize)"
export GNOME_KEYRING_CONTROL GNOME_KEYRING_PID
# The daemon may take its name on the bus after it returned: a call made before would have the bus
# start a second, locked one beside it.
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' && break
  sleep 0.1
done
unset XDG_DATA_HOME XDG_CONFIG_HOME
"$@"

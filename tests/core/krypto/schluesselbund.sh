#!/usr/bin/env bash
# Runs a test beside a keyring of its own, inside the private session bus of dbus-run-session:
# gnome-keyring-daemon's Secret Service with a fresh login keyring, unlocked with a throwaway
# password, as a desktop session has it after the login. The keyring lies in a new folder under
# HOME (XDG_DATA_HOME), removed afterwards: nobody's own keyring is ever touched.
# usage: dbus-run-session -- schluesselbund.sh PROGRAM [ARGS ...]
set -euo pipefail
XDG_DATA_HOME=$(mktemp -d "$HOME/daten.XXXXXX")
export XDG_DATA_HOME
trap 'rm -rf "$XDG_DATA_HOME"' EXIT
protokoll=$XDG_DATA_HOME/gnome-keyring.log
printf '%s' 'wegwerf' | gnome-keyring-daemon --unlock --components=secrets >"$protokoll" 2>&1

# The daemon takes its name on the bus a moment after it returned.
hat_namen() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q 'boolean true'
}
for ((i = 0; i < 600; i++)); do
  if hat_namen; then
    "$@"
    exit
  fi
  sleep 0.05
done
echo "gnome-keyring-daemon bietet keinen Secret Service an:" >&2
cat "$protokoll" >&2
exit 1

#!/usr/bin/env bash
# Runs inside xvfb-run: starts the program N times and prints, one per line, the milliseconds
# from the start until its main window is mapped (polled with xdotool every few ms).
set -euo pipefail
programm=$1
n=$2
heim=$(mktemp -d)
trap 'rm -rf "$heim"' EXIT
chmod 700 "$heim"
export XDG_CONFIG_HOME=$heim/config XDG_RUNTIME_DIR=$heim HOME=$heim
for ((i = 0; i <= n; i++)); do
  t0=$(date +%s%N)
  "$programm" >/dev/null 2>&1 &
  pid=$!
  until xdotool search --onlyvisible --name '^Zeitfalke' >/dev/null 2>&1; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "startzeit: the program ended before its window was shown" >&2
      exit 1
    fi
    sleep 0.002
  done
  t1=$(date +%s%N)
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  # The first start fills caches and is not counted.
  if ((i > 0)); then echo $(((t1 - t0) / 1000000)); fi
done

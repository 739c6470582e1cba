#!/usr/bin/env bash
# Runs inside xvfb-run: starts the program N times on KALENDER with an empty cache (so the text
# index is being built in the background), puts two busy processes beside it once the build
# thread runs, sends SIGTERM and measures the milliseconds until the process has ended. Prints
# one markdown table row: median, maximum, runs, and whether every run ended within 1 s with
# its lock file removed.
#
#   beenden.sh ZEITFALKE KALENDER N
set -euo pipefail
programm=$1
kalender=$2
n=$3
heim=$(mktemp -d)
hogs=()
aufraeumen() {
  for h in "${hogs[@]}"; do kill "$h" 2>/dev/null || true; done
  rm -rf "$heim"
}
trap aufraeumen EXIT
chmod 700 "$heim"
export XDG_CONFIG_HOME=$heim/config XDG_RUNTIME_DIR=$heim HOME=$heim XDG_DATA_HOME=$heim/daten
# No backup of the big calendar before the test's nothing-writing run.
mkdir -p "$XDG_CONFIG_HOME/quarzo/Zeitfalke"
printf '<?xml version="1.0"?>\n<CONFIG>\n  <Sicherung Aktiv="False"/>\n</CONFIG>\n' \
  >"$XDG_CONFIG_HOME/quarzo/Zeitfalke/Zeitfalke.xml"
zeiten=()
alle_gut=yes
for ((i = 0; i < n; i++)); do
  export XDG_CACHE_HOME=$heim/cache-$i
  "$programm" "$kalender" >/dev/null 2>&1 &
  pid=$!
  # Until the index build's thread runs (named by the program).
  bis=$((SECONDS + 120))
  until grep -qx zf-suchindex /proc/"$pid"/task/*/comm 2>/dev/null; do
    if ! kill -0 "$pid" 2>/dev/null || ((SECONDS > bis)); then
      echo "beenden: the index build did not start" >&2
      exit 1
    fi
    sleep 0.01
  done
  yes >/dev/null &
  hogs=($!)
  yes >/dev/null &
  hogs+=($!)
  # Let the busy processes take the cores before the signal.
  sleep 0.5
  t0=$(date +%s%N)
  kill -TERM "$pid"
  while kill -0 "$pid" 2>/dev/null && [ -d /proc/"$pid" ] &&
    [ "$(awk '{print $3}' /proc/"$pid"/stat 2>/dev/null)" != Z ]; do
    sleep 0.002
  done
  t1=$(date +%s%N)
  wait "$pid" 2>/dev/null || true
  for h in "${hogs[@]}"; do kill "$h" 2>/dev/null || true; done
  wait "${hogs[@]}" 2>/dev/null || true
  hogs=()
  ms=$(((t1 - t0) / 1000000))
  zeiten+=("$ms")
  if ((ms > 1000)) || [ -e "$kalender.lock" ]; then alle_gut=NO; fi
  rm -f "$kalender.lock"
done
sortiert=$(printf '%s\n' "${zeiten[@]}" | sort -n)
median=$(sed -n "$(((n + 1) / 2))p" <<<"$sortiert")
max=$(tail -n 1 <<<"$sortiert")
echo "| window ends on SIGTERM while the text index is built, two busy processes beside it (lock removed) | $median ms median, $max ms max | $n | ≤ 1000 ms | $alle_gut |"

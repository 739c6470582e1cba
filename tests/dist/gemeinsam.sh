# Helpers of the checks under tests/dist: each check sources this file.
set -euo pipefail
export LC_ALL=C.UTF-8

fehler=0
# Reports a failed check and carries on, so that one run shows every fault.
falsch() {
  echo "FEHLER: $*" >&2
  fehler=1
}
# Runs a command that must succeed and print nothing (the output of many validators).
still() {
  local aus
  if ! aus=$("$@" 2>&1); then
    falsch "$* endete mit Fehler:"$'\n'"$aus"
  elif [[ -n $aus ]]; then
    falsch "$* meldete:"$'\n'"$aus"
  fi
}
ende() {
  if ((fehler)); then exit 1; fi
  echo "${0##*/}: alles in Ordnung"
}

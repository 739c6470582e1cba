#!/usr/bin/env bash
# Every writing command of the tool under strace: no descriptor of the calendar may be closed
# while the process holds a lock on it (closing one drops all of them, SQLite's included).
#   sperrenwache.sh ZEITFALKE-CLI WACHE.py
set -euo pipefail
cli=$1
wache=$2
arbeit=$(mktemp -d)
trap 'rm -rf "$arbeit"' EXIT
cd "$arbeit"
export XDG_CONFIG_HOME=$arbeit/konfig XDG_DATA_HOME=$arbeit/daten XDG_CACHE_HOME=$arbeit/cache
# LeakSanitizer cannot run under ptrace.
export ASAN_OPTIONS=detect_leaks=0

"$cli" neu k.db >/dev/null
"$cli" eintrag k.db 2020-01-01 1 erster >/dev/null
"$cli" export k.db k.sql >/dev/null
"$cli" neu kopie.db >/dev/null
"$cli" eintrag kopie.db 2021-02-03 2 "nur in der Kopie" >/dev/null
sicherung=$("$cli" sichern k.db)

unter_wache() {
  strace -f -y -qq -e trace=openat,open,close,fcntl,clone,clone3,fork,vfork -o spur.txt \
    "$cli" "$@" >/dev/null
  if ! python3 "$wache" spur.txt; then
    echo "zeitfalke-cli $*: ein Deskriptor des Kalenders wurde unter einer Sperre geschlossen" >&2
    exit 1
  fi
}

unter_wache eintrag k.db 2020-01-02 2 zweiter
unter_wache sichern k.db
unter_wache import k.db k.sql --ersetzen
unter_wache zusammenfuehren k.db kopie.db
unter_wache wiederherstellen k.db "$sicherung"
unter_wache suchen k.db --text erster
echo "Keine Sperre verloren."

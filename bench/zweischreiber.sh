#!/usr/bin/env bash
# Two writers on one calendar at once, round after round, and every reported result checked
# against the file: an entry reported written is there exactly once, one reported failed is
# not, a merge, import or restore reported failed changed nothing, and the file stays whole.
#
#   zweischreiber.sh ZEITFALKE-CLI RUNDEN [ART ...]
#
# ART: eintrag (two entries), zusammenfuehren, import, wiederherstellen (each beside an
# entry); all four without ART. Prints one line per kind and exits 1 at the first untrue
# result, with what was reported and what the file holds.
set -uo pipefail

cli=$(realpath "$1")
runden=$2
shift 2
arten=("$@")
((${#arten[@]})) || arten=(eintrag zusammenfuehren import wiederherstellen)

arbeit=$(mktemp -d)
trap 'rm -rf "$arbeit"' EXIT
export XDG_CONFIG_HOME=$arbeit/konfig XDG_DATA_HOME=$arbeit/daten XDG_CACHE_HOME=$arbeit/cache
# Our own rule, so the backups every round makes cannot fill the folder without end.
mkdir -p "$XDG_CONFIG_HOME/quarzo/Zeitfalke"
cd "$arbeit" || exit 2

anzahl() { sqlite3 "$1" "SELECT count(*) FROM TAGEBUCH WHERE EREIGNIS = '$2';"; }

falsch() {
  echo "UNWAHR ($art, Runde $r): $*" >&2
  echo "  $(cat "$arbeit/a.err" "$arbeit/b.err" 2>/dev/null | tr '\n' ' ')" >&2
  exit 1
}

pruefe_eintrag() { # rc text ausgabe [ersetzt]
  local n
  n=$(anzahl k.db "$2")
  if (($1 == 0)); then
    if ((n == 0)) && [ "${4:-}" = ersetzt ]; then return; fi
    ((n == 1)) || falsch "Eintrag $2 gemeldet geschrieben, im Kalender ${n}×"
    [ "$(sqlite3 k.db "SELECT EREIGNIS FROM TAGEBUCH WHERE TAGINDEX = $3;")" = "$2" ] ||
      falsch "Eintrag $2: Index $3 gemeldet, dort steht etwas anderes"
  else
    ((n == 0)) || falsch "Eintrag $2 gemeldet gescheitert, im Kalender ${n}×"
  fi
}

ganz() {
  [ "$(sqlite3 k.db 'PRAGMA integrity_check;')" = ok ] || falsch "Kalender beschädigt"
}

vorlage() { # file text: a calendar with one entry of that text
  "$cli" neu "$1" >/dev/null && sqlite3 "$1" \
    "INSERT INTO TAGEBUCH VALUES(1, '2021-02-03', 2, '$2');"
}

for art in "${arten[@]}"; do
  rm -rf k.db k.db.lock k.db-journal "$XDG_DATA_HOME" "$XDG_CACHE_HOME" vorlage.db
  "$cli" neu k.db >/dev/null || exit 2
  "$cli" eintrag k.db 2020-01-01 1 start >/dev/null || exit 2
  case $art in
    import)
      vorlage vorlage.db DUMPMARKE
      "$cli" export vorlage.db vorlage.sql >/dev/null || exit 2
      ;;
    wiederherstellen) vorlage vorlage.db SICHERUNG ;;
    zusammenfuehren) vorlage vorlage.db MARKE ;;
  esac
  geschrieben=0 gescheitert=0 zweite=0
  for ((r = 1; r <= runden; r++)); do
    e=E$r
    case $art in
      eintrag)
        "$cli" eintrag k.db 2020-01-01 1 "$e" --trotzdem >a.out 2>a.err &
        "$cli" eintrag k.db 2020-01-02 2 "F$r" --trotzdem >b.out 2>b.err &
        ;;
      zusammenfuehren)
        cp vorlage.db kopie.db
        sqlite3 kopie.db "UPDATE TAGEBUCH SET EREIGNIS = 'M$r';"
        "$cli" eintrag k.db 2020-01-01 1 "$e" --trotzdem >a.out 2>a.err &
        "$cli" zusammenfuehren k.db kopie.db --trotzdem >b.out 2>b.err &
        ;;
      import)
        sed "s/DUMPMARKE/D$r/" vorlage.sql >runde.sql
        vorher=$(sqlite3 k.db 'SELECT count(*) FROM TAGEBUCH;')
        "$cli" eintrag k.db 2020-01-01 1 "$e" --trotzdem >a.out 2>a.err &
        "$cli" import k.db runde.sql --ersetzen --trotzdem >b.out 2>b.err &
        ;;
      wiederherstellen)
        sqlite3 vorlage.db "UPDATE TAGEBUCH SET EREIGNIS = 'S$r';"
        vorher=$(sqlite3 k.db 'SELECT count(*) FROM TAGEBUCH;')
        "$cli" eintrag k.db 2020-01-01 1 "$e" --trotzdem >a.out 2>a.err &
        "$cli" wiederherstellen k.db "$arbeit/vorlage.db" --trotzdem >b.out 2>b.err &
        ;;
    esac
    wait %1
    rca=$?
    wait %2
    rcb=$?
    ganz
    ((rca == 0)) && geschrieben=$((geschrieben + 1)) || gescheitert=$((gescheitert + 1))
    ((rcb == 0)) && zweite=$((zweite + 1))
    ersetzt=
    case $art in
      eintrag)
        pruefe_eintrag $rca "$e" "$(cat a.out)"
        pruefe_eintrag $rcb "F$r" "$(cat b.out)"
        ;;
      zusammenfuehren)
        pruefe_eintrag $rca "$e" "$(cat a.out)"
        n=$(anzahl k.db "M$r")
        if ((rcb == 0)); then
          ((n == 1)) || falsch "Zusammenführung gemeldet erledigt, M$r ${n}×"
        else
          ((n == 0)) || falsch "Zusammenführung gemeldet gescheitert, M$r ${n}×"
          rm -f kopie.db
        fi
        ;;
      import | wiederherstellen)
        marke=D$r
        [ $art = wiederherstellen ] && marke=S$r
        n=$(anzahl k.db "$marke")
        if ((rcb == 0)); then
          ((n == 1)) || falsch "$art gemeldet erledigt, $marke ${n}×"
          ersetzt=ersetzt
          # A restore keeps the state it replaces: an entry written before it is there.
          if [ $art = wiederherstellen ] && ((rca == 0)) && (($(anzahl k.db "$e") == 0)); then
            gefunden=0
            for s in "$XDG_DATA_HOME"/quarzo/Zeitfalke/Sicherungen/*/*.db; do
              (($(anzahl "$s" "$e") == 1)) && gefunden=1 && break
            done
            ((gefunden)) || falsch "Eintrag $e vor der Wiederherstellung geschrieben, in keiner Sicherung"
          fi
        else
          ((n == 0)) || falsch "$art gemeldet gescheitert, $marke ${n}×"
          jetzt=$(sqlite3 k.db 'SELECT count(*) FROM TAGEBUCH;')
          erwartet=$((vorher + (rca == 0 ? 1 : 0)))
          ((jetzt == erwartet)) ||
            falsch "$art gemeldet gescheitert, $jetzt statt $erwartet Einträge"
        fi
        pruefe_eintrag $rca "$e" "$(cat a.out)" $ersetzt
        ;;
    esac
  done
  printf '%-17s %5d Runden: Eintrag %d geschrieben, %d gescheitert; zweiter Schreiber %d erledigt — alle Meldungen wahr\n' \
    "$art" "$runden" "$geschrieben" "$gescheitert" "$zweite"
done

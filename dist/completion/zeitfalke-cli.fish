# fish completion for zeitfalke-cli

set -l befehle neu export import feiertage tag suchen ausgabe eintrag sicherungen sichern \
    wiederherstellen zusammenfuehren verschluesseln entschluesseln passwort
set -l ohne_befehl "not __fish_seen_subcommand_from $befehle"

complete -c zeitfalke-cli -f
complete -c zeitfalke-cli -s h -l help -d 'zeigt die Aufrufhilfe'

complete -c zeitfalke-cli -n $ohne_befehl -a neu -d 'legt einen neuen Kalender an'
complete -c zeitfalke-cli -n $ohne_befehl -a export -d 'schreibt den Kalender als SQL-Dump'
complete -c zeitfalke-cli -n $ohne_befehl -a import -d 'liest einen SQL-Dump in den Kalender ein'
complete -c zeitfalke-cli -n $ohne_befehl -a feiertage -d 'Feier- und Gedenktage eines Jahres'
complete -c zeitfalke-cli -n $ohne_befehl -a tag -d 'Feiertage und Einträge eines Tages'
complete -c zeitfalke-cli -n $ohne_befehl -a suchen -d 'durchsucht alle Einträge'
complete -c zeitfalke-cli -n $ohne_befehl -a ausgabe \
    -d 'schreibt die Einträge lesbar als Markdown, Text, HTML, JSON oder CSV'
complete -c zeitfalke-cli -n $ohne_befehl -a eintrag -d 'fügt einen Eintrag hinzu'
complete -c zeitfalke-cli -n $ohne_befehl -a sicherungen -d 'die Sicherungen des Kalenders'
complete -c zeitfalke-cli -n $ohne_befehl -a sichern -d 'sichert den Kalender jetzt'
complete -c zeitfalke-cli -n $ohne_befehl -a wiederherstellen \
    -d 'ersetzt den Kalender durch eine Sicherung'
complete -c zeitfalke-cli -n $ohne_befehl -a zusammenfuehren \
    -d 'übernimmt, was nur eine Kopie des Kalenders hat'
complete -c zeitfalke-cli -n $ohne_befehl -a verschluesseln -d 'verschlüsselt den Kalender'
complete -c zeitfalke-cli -n $ohne_befehl -a entschluesseln -d 'hebt die Verschlüsselung auf'
complete -c zeitfalke-cli -n $ohne_befehl -a passwort -d 'gibt dem Kalender ein neues Passwort'
complete -c zeitfalke-cli -l passwort-datei -r -F -d 'das Passwort in der ersten Zeile dieser Datei'
complete -c zeitfalke-cli -l schluessel-datei -r -F -d 'der Wiederherstellungsschlüssel in dieser Datei'

# Calendars, dumps and backups are files.
complete -c zeitfalke-cli \
    -n "__fish_seen_subcommand_from neu export import tag suchen ausgabe eintrag sicherungen sichern wiederherstellen zusammenfuehren verschluesseln entschluesseln passwort" -F

complete -c zeitfalke-cli -n "__fish_seen_subcommand_from export" -l kontakte-feiertage \
    -d 'nur Kontakte und besondere Tage'
complete -c zeitfalke-cli -n "__fish_seen_subcommand_from import" -l ersetzen \
    -d 'ersetzt auch einen Kalender, der nicht leer ist'
complete -c zeitfalke-cli -n "__fish_seen_subcommand_from verschluesseln" -l version3 \
    -d 'im Format der Version 3'
complete -c zeitfalke-cli -n "__fish_seen_subcommand_from verschluesseln" -l sicherungen-loeschen \
    -d 'löscht die unverschlüsselten Sicherungen von vorher'
complete -c zeitfalke-cli -n "__fish_seen_subcommand_from passwort" -l neues-passwort-datei -r -F \
    -d 'das neue Passwort in der ersten Zeile dieser Datei'
complete -c zeitfalke-cli -n "__fish_seen_subcommand_from import eintrag wiederherstellen zusammenfuehren verschluesseln entschluesseln passwort" \
    -l trotzdem -d 'schreibt auch, wenn der Kalender anderswo geöffnet ist'
complete -c zeitfalke-cli -n "__fish_seen_subcommand_from feiertage" -l feste \
    -d 'Tage mit festem Datum'
complete -c zeitfalke-cli -n "__fish_seen_subcommand_from feiertage" -l bewegliche \
    -d 'Tage, die von Ostern oder vom Wochentag abhängen'
complete -c zeitfalke-cli -n "__fish_seen_subcommand_from feiertage" -l private -r -F \
    -d 'die besonderen Tage eines Kalenders'
complete -c zeitfalke-cli -n "__fish_seen_subcommand_from suchen ausgabe" -l datum -x \
    -a 'kleiner gleich groesser' -d 'Einträge vor, an oder nach einem Datum'
complete -c zeitfalke-cli -n "__fish_seen_subcommand_from suchen ausgabe" -l von -x -d 'Einträge ab einem Datum'
complete -c zeitfalke-cli -n "__fish_seen_subcommand_from suchen ausgabe" -l bis -x -d 'Einträge bis zu einem Datum'
complete -c zeitfalke-cli -n "__fish_seen_subcommand_from suchen ausgabe" -l kategorie -x \
    -a '(seq 1 22)' -d 'Einträge einer Kategorie'
complete -c zeitfalke-cli -n "__fish_seen_subcommand_from suchen ausgabe" -l text -x -d 'Einträge mit diesem Text'
complete -c zeitfalke-cli -n "__fish_seen_subcommand_from ausgabe" -l format -x \
    -a 'markdown text html json csv' -d 'das Format'
complete -c zeitfalke-cli -n "__fish_seen_subcommand_from ausgabe" -l einzeln \
    -d 'eine Datei je Tag in einem Ordner'
complete -c zeitfalke-cli -n "__fish_seen_subcommand_from ausgabe" -l ueberschreiben \
    -d 'ersetzt vorhandene Dateien'

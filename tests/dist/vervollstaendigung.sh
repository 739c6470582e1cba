# The shell completions of zeitfalke-cli complete as a user types, and they and the man pages
# know every command and option the tools' own help names, and no other.
# vervollstaendigung.sh WURZEL ZEITFALKE-CLI ZEITFALKE
source "$(dirname "$0")/gemeinsam.sh"
share=$1/usr/share cli=$2 programm=$3
bash_datei=$share/bash-completion/completions/zeitfalke-cli
zsh_datei=$share/zsh/vendor-completions/_zeitfalke-cli
fish_datei=$share/fish/vendor_completions.d/zeitfalke-cli.fish

ordner=$(mktemp -d)
trap 'rm -rf "$ordner"' EXIT
cd "$ordner"
touch a.db b.sql c.txt
mkdir sub

# bash, through bash-completion as an interactive shell loads it. Each case: the typed line
# (a trailing blank starts a new word) and the offers, sorted.
bash_faelle=(
  "zeitfalke-cli ex|export"
  "zeitfalke-cli |--help --passwort-datei --schluessel-datei -h ausgabe eintrag entschluesseln export feiertage import neu passwort sichern sicherungen suchen tag verschluesseln wiederherstellen zusammenfuehren"
  "zeitfalke-cli si|sichern sicherungen"
  "zeitfalke-cli export |a.db sub"
  "zeitfalke-cli export a.db |b.sql sub"
  "zeitfalke-cli export a.db b.sql --|--help --kontakte-feiertage --passwort-datei --schluessel-datei"
  "zeitfalke-cli feiertage 2024 --|--bewegliche --feste --help --passwort-datei --private --schluessel-datei"
  "zeitfalke-cli feiertage 2024 --private |a.db sub"
  "zeitfalke-cli verschluesseln a.db --|--help --passwort-datei --schluessel-datei --sicherungen-loeschen --trotzdem --version3"
  "zeitfalke-cli --passwort-datei |a.db b.sql c.txt sub"
  "zeitfalke-cli passwort a.db --n|--neues-passwort-datei"
  "zeitfalke-cli tag --passwort-datei c.txt |a.db sub"
  "zeitfalke-cli suchen a.db --d|--datum"
  "zeitfalke-cli suchen a.db --datum |gleich groesser kleiner"
  "zeitfalke-cli suchen a.db --datum kleiner |"
  "zeitfalke-cli suchen a.db --datum kleiner 2024-01-01 --k|--kategorie"
  "zeitfalke-cli suchen a.db --kategorie 2|2 20 21 22"
  "zeitfalke-cli ausgabe a.db - --format |csv html json markdown text"
  "zeitfalke-cli ausgabe a.db - --format json --e|--einzeln"
  "zeitfalke-cli eintrag a.db 2024-05-01 1|1 10 11 12 13 14 15 16 17 18 19"
  "zeitfalke-cli eintrag a.db 2024-05-01 3 |"
  "zeitfalke-cli tag -- |a.db sub"
  "zeitfalke-cli sicherungen |a.db sub"
  "zeitfalke-cli wiederherstellen a.db |a.db sub"
  "zeitfalke-cli wiederherstellen a.db a.db |"
  "zeitfalke-cli zusammenfuehren a.db |a.db sub"
  "zeitfalke-cli eintrag a.db 2024-05-01 3 Text --|--help --passwort-datei --schluessel-datei --trotzdem"
  "zeitfalke-cli import a.db b.sql --|--ersetzen --help --passwort-datei --schluessel-datei --trotzdem"
)
for fall in "${bash_faelle[@]}"; do
  zeile=${fall%%|*} soll=${fall#*|}
  ist=$(ZEILE=$zeile bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    read -ra COMP_WORDS <<<"$ZEILE"
    [[ $ZEILE == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$ZEILE COMP_POINT=${#ZEILE}
    _zeitfalke_cli
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd " "
  ' bash "$bash_datei")
  [[ $ist == "$soll" ]] || falsch "bash: „$zeile“ bot „$ist“ statt „$soll“"
done

# zsh finds the function for the command in the folder it is installed in.
ist=$(zsh -f -c 'fpath=("$1" $fpath); autoload -Uz compinit; compinit -u -D; print -r -- $_comps[zeitfalke-cli]' zsh "${zsh_datei%/*}")
[[ $ist == _zeitfalke-cli ]] || falsch "zsh: compinit fand „$ist“ für zeitfalke-cli"

# fish: offers for a few typed lines.
fish_faelle=(
  "zeitfalke-cli ex|export"
  "zeitfalke-cli si|sichern sicherungen"
  "zeitfalke-cli suchen a.db --d|--datum"
  "zeitfalke-cli suchen a.db --datum |gleich groesser kleiner"
  "zeitfalke-cli feiertage 2024 --|--bewegliche --feste --help --passwort-datei --private --schluessel-datei"
  "zeitfalke-cli ver|verschluesseln"
)
for fall in "${fish_faelle[@]}"; do
  zeile=${fall%%|*} soll=${fall#*|}
  ist=$(fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$fish_datei" "$zeile" |
    cut -f1 | LC_ALL=C sort | paste -sd " ")
  [[ $ist == "$soll" ]] || falsch "fish: „$zeile“ bot „$ist“ statt „$soll“"
done

# Commands and options: the usage text of zeitfalke-cli is the reference.
hilfe=$("$cli" --help)
befehle=$(sed -n 's/^  \([a-z]\+\) .*/\1/p' <<<"$hilfe" | sort -u)
optionen=$( (grep -o -- '--[a-z][a-z0-9-]*' <<<"$hilfe"; echo --help) | sort -u)
[[ $(wc -l <<<"$befehle") -eq 15 ]] || falsch "die Aufrufhilfe nennt nicht fünfzehn Befehle: $befehle"
# The roff text with its escaped hyphens as plain ones.
man_text() { zcat "$1" | sed 's/\\-/-/g'; }
for seite in "$share"/man/man1/zeitfalke-cli.1.gz "$share"/man/de/man1/zeitfalke-cli.1.gz; do
  text=$(man_text "$seite")
  for wort in $befehle $optionen; do
    grep -q -w -e "$wort" <<<"$text" || falsch "$seite nennt $wort nicht"
  done
done
for datei in "$bash_datei" "$zsh_datei" "$fish_datei"; do
  for wort in $befehle $optionen; do
    grep -q -w -e "${wort#--}" "$datei" || falsch "${datei##*/} kennt $wort nicht"
  done
done
# ... and nothing the tool does not know.
for wort in $(grep -o -- '--[a-z][a-z0-9-]*' "$bash_datei" | sort -u); do
  grep -q -x -e "$wort" <<<"$optionen" || falsch "die bash-Vervollständigung bietet $wort an, das es nicht gibt"
done
# The program's own options are in its man pages.
hilfe=$(QT_QPA_PLATFORM=offscreen "$programm" --help)
for seite in "$share"/man/man1/zeitfalke.1.gz "$share"/man/de/man1/zeitfalke.1.gz; do
  text=$(man_text "$seite")
  for wort in $(grep -o -E '(^|[ ,])--?[a-z][a-z-]*' <<<"$hilfe" | tr -d ' ,' | sort -u); do
    grep -q -w -e "$wort" <<<"$text" || falsch "$seite nennt $wort nicht"
  done
done
ende

# Installs the build into an empty DESTDIR under /usr and compares the files with the list.
# installation.sh BUILD WURZEL DATEILISTE
source "$(dirname "$0")/gemeinsam.sh"
build=$1 wurzel=$2 liste=$3

rm -rf "$wurzel"
DESTDIR=$wurzel cmake --install "$build" --prefix /usr >/dev/null
ist=$(cd "$wurzel" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
soll=$(LC_ALL=C sort "$liste")
if [[ $ist != "$soll" ]]; then
  falsch "die installierten Dateien weichen von $liste ab:"$'\n'"$(diff <(echo "$soll") <(echo "$ist") || true)"
fi
for f in "$wurzel"/usr/bin/*; do
  [[ -x $f ]] || falsch "$f ist nicht ausführbar"
done
ende

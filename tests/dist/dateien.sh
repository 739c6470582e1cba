# The installed desktop entry, metainfo, file type and man pages pass the tools a
# distribution checks them with, without an error or a warning, and name each other right.
# dateien.sh WURZEL
source "$(dirname "$0")/gemeinsam.sh"
share=$1/usr/share
id=org.quarzo.Zeitfalke
typ=application/x-zeitfalke-kalender
desktop=$share/applications/$id.desktop
metainfo=$share/metainfo/$id.metainfo.xml
mime=$share/mime/packages/$id.xml

# desktop-file-validate before 0.27 does not know version 1.5 of the format, which brings
# SingleMainWindow; exactly these two complaints are its age, anything else counts.
aus=$(desktop-file-validate "$desktop" 2>&1 || true)
if dpkg --compare-versions "$(dpkg-query -W -f '${Version}' desktop-file-utils)" lt 0.27; then
  aus=$(grep -v -x -F \
    -e "$desktop: error: value \"1.5\" for key \"Version\" in group \"Desktop Entry\" is not a known version" \
    -e "$desktop: error: file contains key \"SingleMainWindow\" in group \"Desktop Entry\", but keys extending the format should start with \"X-\"" \
    <<<"$aus" || true)
fi
[[ -z $aus ]] || falsch "desktop-file-validate meldete:"$'\n'"$aus"

# The metainfo alone and together with the desktop entry and icons it names.
for pruefung in "validate --no-net $metainfo" "validate-tree --no-net $1"; do
  aus=$(appstreamcli $pruefung 2>&1) || falsch "appstreamcli $pruefung schlug fehl:"$'\n'"$aus"
  if grep -E '^ *[EWI]: ' <<<"$aus"; then falsch "appstreamcli $pruefung meldete etwas"; fi
done

# The file type: well-formed, and taken by update-mime-database together with the system's
# types without a word.
still xmllint --noout "$mime"
daten=$(mktemp -d)
trap 'rm -rf "$daten"' EXIT
mimeordner=$daten/mime
mkdir -p "$mimeordner/packages"
cp /usr/share/mime/packages/freedesktop.org.xml "$mime" "$mimeordner/packages/"
XDG_DATA_DIRS=$daten still update-mime-database "$mimeordner"
[[ -f $mimeordner/$typ.xml ]] || falsch "update-mime-database kennt $typ nicht"

# Man pages: groff's warnings all on, no warning.
for seite in "$share"/man/man1/*.1.gz "$share"/man/de/man1/*.1.gz; do
  aus=$(zcat "$seite" | groff -ww -z -man 2>&1) || falsch "groff scheiterte an $seite"
  [[ -z $aus ]] || falsch "groff meldete zu $seite:"$'\n'"$aus"
done

# The names that tie the files together.
wert() { sed -n "s/^$1=//p" "$desktop"; }
[[ $(wert Exec) == "zeitfalke %f" && -x $1/usr/bin/zeitfalke ]] || falsch "Exec nennt kein installiertes Programm"
[[ $(wert Icon) == "$id" && -f $share/icons/hicolor/scalable/apps/$id.svg ]] || falsch "Icon nennt kein installiertes Symbol"
[[ $(wert MimeType) == "$typ;" ]] || falsch "MimeType ist nicht $typ"
grep -q -F "<mediatype>$typ</mediatype>" "$metainfo" || falsch "die Metainfo nennt $typ nicht"
grep -q -F "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  falsch "die Metainfo startet nicht $id.desktop"
ende

# Builds the Debian package from a release build of its own and checks its control fields,
# its files and lintian's verdict.
# debpaket.sh QUELLEN BUILD VERSION DATEILISTE
source "$(dirname "$0")/gemeinsam.sh"
quellen=$1 build=$2 version=$3 liste=$4

# Quiet unless a step fails.
leise() {
  local aus
  aus=$("$@" 2>&1) || { echo "FEHLER: $*"$'\n'"$aus" >&2; exit 1; }
}
leise cmake -S "$quellen" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZF_TESTS=OFF
leise cmake --build "$build" -j2
rm -f "$build"/zeitfalke_*.deb
leise cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build"
paket=$build/zeitfalke_${version}_$(dpkg --print-architecture).deb
[[ -f $paket ]] || { echo "FEHLER: kein $paket" >&2; exit 1; }

feld() { dpkg-deb -f "$paket" "$1"; }
[[ $(feld Package) == zeitfalke ]] || falsch "Package ist $(feld Package)"
[[ $(feld Version) == "$version" ]] || falsch "Version ist $(feld Version), nicht $version"
[[ $(feld Architecture) == "$(dpkg --print-architecture)" ]] || falsch "Architecture ist $(feld Architecture)"
[[ -n $(feld Maintainer) && -n $(feld Description) && -n $(feld Section) ]] ||
  falsch "Maintainer, Description oder Section fehlt"
# Computed from the binaries, and the plugins and catalogues loaded at run time.
abhaengig=$(feld Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
for p in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6sql6 libqt6network6 \
  libqt6printsupport6 libsqlite3-0 libqt6sql6-sqlite libqt6svg6 qt6-translations-l10n; do
  grep -q -x -F "$p" <<<"$abhaengig" || falsch "Depends nennt $p nicht: $(feld Depends)"
done
[[ $(feld Recommends) == "qt6-wayland, hunspell-de-de, libsecret-1-0" ]] || falsch "Recommends ist „$(feld Recommends)“"
# No maintainer scripts: the desktop, icon and MIME caches follow through dpkg's triggers.
steuer=$(dpkg-deb --ctrl-tarfile "$paket" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | paste -sd " ")
[[ $steuer == "control md5sums" ]] || falsch "Steuerdateien: $steuer"

# The files are those of an installation, owned by root, programs executable.
inhalt=$(dpkg-deb -c "$paket")
ist=$(grep -v '^d' <<<"$inhalt" | awk '{print $6}' | sed 's|^\./||' | LC_ALL=C sort)
soll=$(LC_ALL=C sort "$liste")
[[ $ist == "$soll" ]] ||
  falsch "die Dateien des Pakets weichen von $liste ab:"$'\n'"$(diff <(echo "$soll") <(echo "$ist") || true)"
while read -r rechte besitzer _ _ _ pfad; do
  case $pfad in
    */) soll_rechte=drwxr-xr-x ;;
    ./usr/bin/*) soll_rechte=-rwxr-xr-x ;;
    *) soll_rechte=-rw-r--r-- ;;
  esac
  [[ $rechte == "$soll_rechte" && $besitzer == root/root ]] ||
    falsch "$pfad: $rechte $besitzer statt $soll_rechte root/root"
done <<<"$inhalt"

# lintian: no error and no warning. Its infos are shown, not counted: the German words it
# takes for typos, and hardening and .comment notes that come from building without
# dpkg-buildflags and dh_strip.
if ! aus=$(lintian --display-info --fail-on error,warning "$paket" 2>&1); then
  falsch "lintian meldete Fehler oder Warnungen:"$'\n'"$aus"
fi
grep -E '^[EWI]: ' <<<"$aus" || true
ende

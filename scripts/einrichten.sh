#!/usr/bin/env bash
# Installs whatever Debian packages the build, the program and the tests need.
# Safe to run again: only missing packages are fetched.
set -euo pipefail

PAKETE=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-svg-dev libqt6sql6-sqlite qt6-l10n-tools qt6-translations-l10n
  libgl-dev libsqlite3-dev sqlite3
  # the encrypted calendars' page format (libcrypto), and a second implementation of that
  # format that the tests check it against
  libssl-dev sqlcipher
  # passphrases in the desktop's keyring: qtkeychain, and libsecret, which it loads at run time
  qtkeychain-qt6-dev libsecret-1-0
  # its tests: a real Secret Service in a session bus of their own, and libsecret's own tool
  dbus-daemon dbus-bin gnome-keyring libsecret-tools
  # spell checking of the entries and the German dictionary its tests use
  libhunspell-dev hunspell-de-de
  xvfb xauth xdotool poppler-utils
  # the benchmark's peak memory of each program it runs
  time
  # the test that no descriptor of ours drops SQLite's locks
  strace
  # read-back of the exported Markdown, CSV and HTML with independent parsers
  python3 python3-markdown
  # man pages (preconv) and the Debian package (dpkg-shlibdeps)
  groff-base gzip dpkg-dev
  # checks of the installed files and of the package
  desktop-file-utils appstream libxml2-utils shared-mime-info lintian bash-completion zsh fish
  # the fuzz targets as libFuzzer programs
  clang libclang-rt-14-dev
  # the style check of CI
  clang-tidy clang-format
)

fehlend=()
for p in "${PAKETE[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    fehlend+=("$p")
  fi
done

if ((${#fehlend[@]})); then
  echo "Installiere: ${fehlend[*]}"
  als_root=()
  if [ "$(id -u)" -ne 0 ]; then als_root=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${als_root[@]}" apt-get update -qq
  "${als_root[@]}" apt-get install -y -qq --no-install-recommends "${fehlend[@]}"
fi

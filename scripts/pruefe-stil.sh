#!/usr/bin/env bash
# The house style, run by CTest as the test "stil": every C++ file as clang-format lays it out
# (.clang-format), and clang-tidy's chosen checks (.clang-tidy) find nothing in src/.
# usage: pruefe-stil.sh BUILD_DIR (with its compile_commands.json)
set -uo pipefail
bau=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
ergebnis=0
# The files of the checkout, whether or not it is a git clone.
mapfile -t dateien < <(find src tests bench dist -name '*.cpp' -o -name '*.h' | sort)
if ! clang-format --dry-run --Werror "${dateien[@]}"; then
  echo "Nicht im Hausstil gesetzt: clang-format -i auf die genannten Dateien anwenden."
  ergebnis=1
fi
# Its own processes stand for the two CTest reserved for this test.
run-clang-tidy -quiet -p "$bau" -j 2 "$PWD/src/.*\.cpp$" >"$bau/stil.log" 2>&1 || ergebnis=1
grep -v -e '^[0-9]* warnings\? generated\.$' -e '^Suppressed [0-9]* warnings' \
  -e '^Use -header-filter' -e '^clang-tidy-[0-9]* ' "$bau/stil.log"
exit "$ergebnis"

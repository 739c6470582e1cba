#!/usr/bin/env bash
# The house style, run by CTest as the test "stil": clang-tidy's chosen checks (.clang-tidy)
# find nothing in src/. usage: pruefe-stil.sh BUILD_DIR (with its compile_commands.json)
set -uo pipefail
bau=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
# Its own processes stand for the two CTest reserved for this test.
run-clang-tidy -quiet -p "$bau" -j 2 "$PWD/src/.*\.cpp$" >"$bau/stil.log" 2>&1
ergebnis=$?
grep -v -e '^[0-9]* warnings\? generated\.$' -e '^Suppressed [0-9]* warnings' \
  -e '^Use -header-filter' -e '^clang-tidy-[0-9]* ' "$bau/stil.log"
exit "$ergebnis"

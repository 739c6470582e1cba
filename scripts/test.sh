#!/usr/bin/env bash
# Set-up, sanitizer build and the whole test suite; the CTest summary closes the output.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/einrichten.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZF_SANITIZE=ON
cmake --build build-test
cd build-test
exec ctest --output-on-failure --timeout 600 "$@"

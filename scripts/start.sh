#!/usr/bin/env bash
# Set-up, release build and start of the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/einrichten.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZF_TESTS=OFF
cmake --build build
exec ./build/src/app/zeitfalke "$@"

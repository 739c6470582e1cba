#!/usr/bin/env bash
# Set-up, sanitizer build and the whole test suite; the CTest summary closes the output.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/einrichten.sh

# With clang and its libFuzzer the fuzz targets are also built as libFuzzer programs in
# build-fuzz (only the core and the targets); their runs become tests of build-test, so the one
# CTest summary below covers them too. Without, build-test's plain driver mutates on its own.
libfuzzer=
if command -v clang++ >/dev/null &&
  [ -f "$(clang++ -print-runtime-dir 2>/dev/null)/libclang_rt.fuzzer-$(uname -m).a" ]; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DZF_SANITIZE=ON -DZF_LIBFUZZER=ON \
    -DZF_WERROR=ON
  cmake --build build-fuzz
  libfuzzer=$PWD/build-fuzz
fi
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZF_SANITIZE=ON -DZF_WERROR=ON -DZF_STIL=ON \
  -DZF_FUZZ_LIBFUZZER_BAU="$libfuzzer"
cmake --build build-test
cd build-test
exec ctest --output-on-failure --timeout 600 --parallel 2 "$@"

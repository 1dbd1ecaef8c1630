#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build/fuzz and runs each one briefly from its seed
# corpus (ZELK_FUZZ_SECONDS per target, default 20).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
seconds=${ZELK_FUZZ_SECONDS:-20}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_FUZZ=ON \
  -DZELK_TESTS=OFF -DZELK_BENCH=OFF -DZELK_FUZZ_SECONDS="$seconds" >/dev/null
targets=$(cd build/fuzz && ctest -N | sed -n 's/^ *Test *#[0-9]*: //p')
cmake --build build/fuzz -j "$(nproc)" --target $targets
(cd build/fuzz && ctest --output-on-failure)

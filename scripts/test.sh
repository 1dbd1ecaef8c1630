#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: an optimised build, an ASan+UBSan build, the thread
# stress test under ThreadSanitizer, the fuzzers, then the 64-bit Windows build under wine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh

bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd build/release && ctest --output-on-failure -j "$(nproc)")

bash scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=Debug -DZELK_SANITIZE=ON -DZELK_BENCH=OFF
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build/asan && ctest --output-on-failure -j "$(nproc)")

# ThreadSanitizer: only the instrument, the VST, CLAP and LV2 plug-ins and the stress tests of the thread
# contract.
cmake -S "$top" -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_TSAN=ON -DZELK_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$(nproc)" --target thread_stress_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build/tsan/tests/threads/thread_stress_tests

bash scripts/fuzz.sh

# Windows: cross-built with mingw-w64, run under wine64 in a fresh prefix inside the build folder.
bash scripts/build.sh build/win64 -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_NATIVE_BUILD="$top/build/release"
rm -rf build/win64/wineprefix build/win64/wineprefix-display build/win64/wineprefix-192dpi
(cd build/win64 && ctest --output-on-failure -j "$(nproc)")
echo "All tests passed."

#!/usr/bin/env bash
# Installs what is missing, builds the plug-in with its starter bank, plays the demo song through it into
# out/demo.wav and out/demo.s98, and cross-builds the 64-bit Windows plug-in. Builds no test program
# (scripts/test.sh does).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh
bash scripts/build.sh build/release --target zelk_main -DCMAKE_BUILD_TYPE=RelWithDebInfo
mkdir -p out
./build/release/zelk-render build/release/demo.mid -o out/demo.wav --s98 out/demo.s98 --format s16
bash scripts/build.sh build/win64 --target zelk_main -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_NATIVE_BUILD="$top/build/release"
echo
echo "Demo song (WAV):         $top/out/demo.wav"
echo "Demo song (S98 log):     $top/out/demo.s98"
echo "Plug-in:                 $top/build/release/ZELK.so"
echo "Starter bank beside it:  $top/build/release/ZELK.fxb"
echo "LV2 bundle:              $top/build/release/ZELK.lv2"
echo "Plug-in (Windows x64):   $top/build/win64/ZELK.dll, with ZELK.fxb beside it"
echo "CLAP plug-in:            $top/build/release/ZELK.clap, $top/build/win64/ZELK.clap"

#!/usr/bin/env bash
# Sets everything up, builds the plug-in and shows what a host sees when it loads it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
./build/release/zelk-host-info ./build/release/ZELK.so

#!/usr/bin/env bash
# build.sh DIR [--target TARGET] [cmake options...]: configures (once) and builds into DIR, everything
# or only TARGET and what it needs.
set -euo pipefail
dir=$1
shift
target=()
if [ "${1:-}" = "--target" ]; then
  target=(--target "$2")
  shift 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$top" -B "$dir" "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)" "${target[@]}"

#!/usr/bin/env bash
# Instructions per 44,100 Hz frame of FmEngine::render for the full load (algorithms 7 and 0), one
# channel and an idle engine, against the floor kernel, and the full load (algorithm 7) in 32- and
# 512-frame blocks. Counts with callgrind at two lengths (1 s and 3 s) so start-up cancels out.
#
#   bash bench/callgrind.sh [BUILD_DIR [FLOOR_DIR]]
#     BUILD_DIR  an optimised build (default build/release)
#     FLOOR_DIR  folder holding floor_kernel.cpp and full_load_stream.py (default ../shared/bench)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
floor=$(cd "${2:-$top/../shared/bench}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# collected PATTERN COMMAND...: the instructions callgrind collects inside functions matching PATTERN.
collected() {
  local pattern=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" --toggle-collect="$pattern" "$@" 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
per_frame() { echo $((($2 - $1) / 88200)); }

g++ -O2 -o "$work/floor_kernel" "$floor/floor_kernel.cpp"
python3 "$floor/full_load_stream.py" 7 >"$work/full7.txt"
python3 "$floor/full_load_stream.py" 0 >"$work/full0.txt"
echo "# idle" >"$work/idle.txt"
# Channel 3 of the algorithm-7 load: writes to other channels dropped.
python3 - "$work/full7.txt" >"$work/one.txt" <<'PY'
import sys
selected = 0
for line in open(sys.argv[1]):
    if line.startswith("#"):
        continue
    reg, value = (int(x, 0) for x in line.split()[2:4])
    if reg == 0x00:
        selected = value
    channel = value & 7 if reg == 0x08 else reg & 7 if reg >= 0x20 else selected
    if channel == 3:
        print(line, end="")
PY

# ours STREAM [BLOCK]: blocks of 256 frames unless given.
ours() {
  local a b
  a=$(collected 'FmEngine::render*' "$build/zelk-render" --registers "$1" --block "${2:-256}" --frames 44100 --raw /dev/null)
  b=$(collected 'FmEngine::render*' "$build/zelk-render" --registers "$1" --block "${2:-256}" --frames 132300 --raw /dev/null)
  per_frame "$a" "$b"
}
floor_of() {
  local a b
  a=$(collected '*render*' "$work/floor_kernel" "$1" 1)
  b=$(collected '*render*' "$work/floor_kernel" "$1" 3)
  per_frame "$a" "$b"
}

f7=$(floor_of 7)
f0=$(floor_of 0)
o7=$(ours "$work/full7.txt")
o0=$(ours "$work/full0.txt")
one=$(ours "$work/one.txt")
idle=$(ours "$work/idle.txt")
small=$(ours "$work/full7.txt" 32)
large=$(ours "$work/full7.txt" 512)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
printf '%-22s %8s %8s %8s\n' workload ours floor ratio
printf '%-22s %8d %8d %8s\n' "full load, alg 7" "$o7" "$f7" "$(ratio "$o7" "$f7")"
printf '%-22s %8d %8d %8s\n' "full load, alg 0" "$o0" "$f0" "$(ratio "$o0" "$f0")"
printf '%-22s %8d %8d %8s\n' "one channel (alg 7)" "$one" "$f7" "$(ratio "$one" "$f7")"
printf '%-22s %8d %8d %8s\n' "idle" "$idle" "$f7" "$(ratio "$idle" "$f7")"
printf '%-22s %8d %8d %8s\n' "alg 7, 32-frame blocks" "$small" "$f7" "$(ratio "$small" "$f7")"
printf '%-22s %8d %8d %8s\n' "alg 7, 512-frame blocks" "$large" "$f7" "$(ratio "$large" "$f7")"
printf 'blocks of 32 against 512 frames: %s\n' "$(ratio "$small" "$large")"

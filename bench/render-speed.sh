#!/usr/bin/env bash
# Measures zelk-render's speed on the demo song with the starter bank, as the real-time factor: seconds
# of audio per second of CPU time (user and system) of the whole run, process start, MIDI parsing and
# writing the WAV included. Wall-clock time is shown too; on a busy machine it says little.
# Usage: bash bench/render-speed.sh [BUILD_DIR] (default build/release, an optimised build).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
build=${1:-build/release}
bash scripts/build.sh "$build" >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

runs=5
best=""
bestWall=""
audio=""
TIMEFORMAT='%3R %3U %3S'
for ((i = 0; i < runs; i++)); do
  { time "$build/zelk-render" "$build/demo.mid" -o "$scratch/demo.wav" 2>"$scratch/summary"; } 2>"$scratch/time"
  audio=$(sed -n 's/.*demo\.wav, \([0-9.]*\) s .*/\1/p' "$scratch/summary")
  read -r wall user sys <"$scratch/time"
  best=$(awk -v u="$user" -v s="$sys" -v b="$best" 'BEGIN { c = u + s; print (b == "" || c < b) ? c : b }')
  bestWall=$(awk -v w="$wall" -v b="$bestWall" 'BEGIN { print (b == "" || w < b) ? w : b }')
done
if [ -z "$audio" ]; then
  echo "zelk-render gave no summary:" >&2
  cat "$scratch/summary" >&2
  exit 1
fi
awk -v a="$audio" -v c="$best" -v w="$bestWall" -v n="$runs" 'BEGIN {
  printf "demo song: %.2f s of audio; best of %d runs: %.3f s CPU, %.3f s wall clock\n", a, n, c, w
  printf "real-time factor: %.0fx (CPU), %.0fx (wall clock)\n", a / c, a / w
}'

#!/usr/bin/env bash
# Instructions of the whole zelk-render process rendering the demo song with the starter bank (start-up,
# MIDI parsing, driver, engine and WAV writing), counted by callgrind, and where they go: the engine's
# render, the driver's 100 Hz tick (SoftModulation::tick, which FmDriver::tick hands on to), and the rest.
#   bash bench/song-instructions.sh [BUILD_DIR]   (default build/release, an optimised build with demo.mid)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$build/zelk-render" "$build/demo.mid" \
  -o "$work/demo.wav" >"$work/log" 2>&1
total=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/log")
# Inclusive counts of one function, by the start of its name.
inclusive() {
  callgrind_annotate --inclusive=yes "$work/cg.out" 2>/dev/null |
    awk -v name="$1" '!found && index($0, name) { gsub(",", "", $1); print $1; found = 1 }'
}
engine=$(inclusive "FmEngine::render(")
driver=$(inclusive "SoftModulation::tick(")
awk -v t="$total" -v e="${engine:-0}" -v d="${driver:-0}" 'BEGIN {
  printf "demo song, whole program: %.3f G instructions\n", t / 1e9
  printf "  engine (FmEngine::render): %.3f G\n  driver (the tick):         %.3f G\n  rest:                      %.3f G\n",
    e / 1e9, d / 1e9, (t - e - d) / 1e9
}'

#!/bin/sh
# compare-phrase.sh NATIVE_RENDER EMULATOR WINDOWS_RENDER WORKDIR: renders the same phrase with the
# native build and with the Windows build and requires bit-identical float output.
set -eu
native=$1
emulator=$2
windows=$3
work=$4
mkdir -p "$work"
cd "$work"
rm -f native.f32 windows.f32
"$native" native.f32
# Two silent renders would agree without showing anything.
if cmp -s -n "$(wc -c <native.f32)" native.f32 /dev/zero; then
  echo "the native build renders the phrase as silence"
  exit 1
fi
# A relative name: the Windows program does not see Unix paths.
"$emulator" "$windows" windows.f32
if ! cmp native.f32 windows.f32; then
  echo "the Windows build renders the phrase differently (8 bytes per stereo frame)"
  exit 1
fi
echo "identical: $(wc -c <native.f32) bytes"

#!/bin/sh
# at-dpi.sh DPI EMULATOR PROGRAM [ARGS...]: sets the screen resolution of the wine prefix the emulator
# uses (ZELK_WINEPREFIX), then runs the Windows program there. Both run on the same display: a wine
# server started without one could make no windows for the program.
set -e
dpi=$1
emulator=$2
shift 2
"$emulator" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
exec "$emulator" "$@"

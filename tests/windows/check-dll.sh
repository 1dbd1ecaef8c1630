#!/bin/sh
# check-dll.sh OBJDUMP DLL EXPORT...: the plug-in exports exactly the given names, and imports only
# libraries that are part of Windows itself (no compiler runtime DLL).
set -eu
export LC_ALL=C
objdump=$1
dll=$2
shift 2
expected=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
dump=$("$objdump" -p "$dll")

exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort | tr '\n' ' ')
if [ "$exports" != "$expected" ]; then
  echo "unexpected exports: $exports"
  exit 1
fi

system="advapi32.dll comdlg32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll shell32.dll
user32.dll windowscodecs.dll"
imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
if [ -z "$imports" ]; then
  echo "no import table found"
  exit 1
fi
status=0
for name in $imports; do
  case " $(echo $system) " in
    *" $name "*) ;;
    *) echo "imports a library that is not part of Windows: $name"; status=1 ;;
  esac
done
exit $status

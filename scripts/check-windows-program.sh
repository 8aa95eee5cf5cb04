#!/usr/bin/env bash
# Checks that a built zq-register.exe is what players get: a Windows GUI
# program of the given machine that imports no DLL beyond Windows' own.
#   scripts/check-windows-program.sh PROGRAM.exe i686|x86_64
set -euo pipefail

program=${1:?usage: check-windows-program.sh PROGRAM.exe i686|x86_64}
arch=${2:?usage: check-windows-program.sh PROGRAM.exe i686|x86_64}
case "$arch" in
i686) format=pei-i386 ;;
x86_64) format=pei-x86-64 ;;
*) echo "check-windows-program.sh: unknown machine $arch" >&2; exit 2 ;;
esac
objdump=$arch-w64-mingw32-objdump

headers=$("$objdump" -p "$program")
status=0
if ! grep -q "file format $format" <<<"$headers"; then
  echo "$program: not a $format program" >&2
  status=1
fi
# Subsystem 2 is the Windows GUI; a console program would be 3.
if ! grep -Eq '^Subsystem[[:space:]]+0*2[[:space:]]' <<<"$headers"; then
  echo "$program: not a GUI program: $(grep '^Subsystem' <<<"$headers")" >&2
  status=1
fi
# The DLLs of Windows itself that the program may import (names compared
# without regard to case, as Windows compares them).
allowed=" kernel32.dll user32.dll gdi32.dll wsock32.dll ws2_32.dll msvcrt.dll advapi32.dll "
while read -r dll; do
  case "$allowed" in
  *" ${dll,,} "*) ;;
  *)
    echo "$program: imports $dll, which is not one of Windows' own DLLs" >&2
    status=1
    ;;
  esac
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
if [ $status -eq 0 ]; then
  echo "$program: $format GUI program importing only Windows' own DLLs:" \
    $(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
fi
exit $status

#!/usr/bin/env bash
# Checks that every Windows program imports only Windows' own DLLs: linked statically, each
# .exe runs on a bare Windows without a runtime beside it.
set -euo pipefail
status=0
allowed='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|shlwapi|uxtheme|ws2_32|msvcrt|ntdll|bcrypt|crypt32|secur32|version|winmm|imm32|api-ms-win-[a-z0-9-]+)\.dll$'
for exe in "$@"; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
  for dll in $dlls; do
    if ! echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$allowed"; then
      echo "$exe imports $dll, which is not a Windows system DLL" >&2
      status=1
    fi
  done
  echo "$(basename "$exe"): $(echo $dlls)"
done
exit $status

#!/usr/bin/env bash
# Runs a command with a Wine of its own for the Windows tests: a fresh prefix inside the build
# folder, one wineserver for the whole run (started before and stopped after), no crash dialog
# (it would hang the run), quiet logs. Usage: scripts/wine-session.sh BUILD_DIR COMMAND...
set -euo pipefail
build=$(realpath "$1")
shift
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Without a UTF-8 locale Wine lists names that are not ASCII wrongly; its ANSI code page is 1252.
export LANG=C.UTF-8
export WINEARCH=win64

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
fi
wineserver -k >/dev/null 2>&1 || true  # a server left behind by an earlier run
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine wineboot -u >/dev/null 2>&1 || true
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
"$@"

#!/usr/bin/env bash
# Runs a command with a Wine of its own for the Windows tests: a fresh prefix inside the build
# folder, one wineserver for the whole run (started before and stopped after), no crash dialog
# (it would hang the run), quiet logs, Wine's own fonts in the prefix (Debian's Wine does not
# load them from where it installs them), and an X server of its own when there is no display,
# for the window's tests. Usage: scripts/wine-session.sh BUILD_DIR COMMAND...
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
xvfb_pid=""
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null 2>&1; then
  display=90
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 </dev/null &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
  export DISPLAY=":$display"
fi
wineserver -k >/dev/null 2>&1 || true  # a server left behind by an earlier run
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot -u >/dev/null 2>&1 || true
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
fonts="$WINEPREFIX/drive_c/windows/Fonts"
if [ -d /usr/share/wine/fonts ] && [ -d "$fonts" ] && [ ! -f "$fonts/ms_sans_serif.ttf" ]; then
  cp -n /usr/share/wine/fonts/* "$fonts/" 2>/dev/null || true
fi
"$@"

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
# Two races of Wine's own that made a process die at its start now and then (tests/windows/README):
# the wineserver signals the threads of a process that has ended by their numbers, which the
# kernel may have given to a new process meanwhile (process numbers run up to 32768 by default
# and wrap within a minute or two on a busy machine), and the address-space layout that Linux
# randomizes for each process may now and then take the place of Wine's shared user data. So
# process numbers get their whole 64-bit range while the session runs (as root; put back after),
# and the session runs with the layout's randomization off (setarch -R, inherited by every
# process it starts).
pid_max_before=""
if [ "$(id -u)" = 0 ] && [ -w /proc/sys/kernel/pid_max ] && [ "$(cat /proc/sys/kernel/pid_max)" -lt 4194304 ]; then
  pid_max_before=$(cat /proc/sys/kernel/pid_max)
  echo 4194304 >/proc/sys/kernel/pid_max 2>/dev/null || pid_max_before=""
fi
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  if [ -n "$pid_max_before" ]; then echo "$pid_max_before" >/proc/sys/kernel/pid_max 2>/dev/null || true; fi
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
norandom=""
if setarch "$(uname -m)" -R true 2>/dev/null; then
  norandom="setarch $(uname -m) -R"
fi
wineserver -k >/dev/null 2>&1 || true  # a server left behind by an earlier run
$norandom wineserver -p </dev/null >/dev/null 2>&1
$norandom wine wineboot -u >/dev/null 2>&1 || true
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
fonts="$WINEPREFIX/drive_c/windows/Fonts"
if [ -d /usr/share/wine/fonts ] && [ -d "$fonts" ] && [ ! -f "$fonts/ms_sans_serif.ttf" ]; then
  cp -n /usr/share/wine/fonts/* "$fonts/" 2>/dev/null || true
fi
$norandom "$@"

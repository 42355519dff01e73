#!/usr/bin/env bash
# The installer under Wine: a silent install puts the programs into Program Files with a
# Start-menu shortcut and an uninstall entry, the installed Tarnwick.exe starts with its window
# and ends when it closes, and a silent uninstall removes all of it.
# Usage: installer_test.sh SETUP.EXE PROBE.EXE (the window suite, which holds the start check)
set -euo pipefail
setup=$1
probe=$2
[ -f "$setup" ] || { echo "no installer at $setup (make windows makes it)"; exit 77; }

program_files=$(wine cmd /c 'echo %ProgramW6432%' 2>/dev/null | tr -d '\r')
instdir="$program_files\\Tarnwick"
unixdir=$(winepath -u "$instdir" 2>/dev/null | tr -d '\r')
start_menu=$(winepath -u "$(wine cmd /c 'echo %ProgramData%' 2>/dev/null | tr -d '\r')\\Microsoft\\Windows\\Start Menu\\Programs" 2>/dev/null | tr -d '\r')
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnwick'
fail() { echo "FAIL: $*" >&2; exit 1; }

# The uninstaller copies itself away and returns at once: waits (at most a minute) until it has
# removed the folder.
wait_until_uninstalled() {
  for _ in $(seq 3000); do
    [ ! -e "$unixdir" ] && return
    sleep 0.02
  done
}

# A left-over install of an earlier run would prove nothing.
if [ -f "$unixdir/uninstall.exe" ]; then
  wine "$instdir\\uninstall.exe" /S >/dev/null 2>&1 || true
  wait_until_uninstalled
fi
rm -rf "$unixdir"

wine "$setup" /S || fail "the installer exited with $?"
for f in Tarnwick.exe tarnwick-build.exe tarnwick-verify.exe tarnwick-publish.exe orvzip.exe README.txt LICENSE.txt uninstall.exe; do
  [ -f "$unixdir/$f" ] || fail "$f was not installed into $instdir"
done
[ -f "$start_menu/Tarnwick.lnk" ] || fail "no Start-menu shortcut in $start_menu"
wine reg query "$key" /v UninstallString >/dev/null 2>&1 || fail "no uninstall entry under $key"
cmp -s "$unixdir/Tarnwick.exe" "$(dirname "$setup")/Tarnwick.exe" || fail "the installed Tarnwick.exe is not the one built"

TARNWICK_INSTALLED_EXE="$instdir\\Tarnwick.exe" wine "$probe" --gtest_filter='InstalledProgram.*' \
  || fail "the installed Tarnwick.exe did not start and close as it should"

wine "$instdir\\uninstall.exe" /S || fail "the uninstaller exited with $?"
wait_until_uninstalled
[ ! -e "$unixdir" ] || fail "$instdir is still there after uninstalling: $(ls "$unixdir")"
[ ! -e "$start_menu/Tarnwick.lnk" ] || fail "the Start-menu shortcut is still there"
if wine reg query "$key" >/dev/null 2>&1; then fail "the uninstall entry is still there"; fi
echo "installed, started, closed and uninstalled"

#!/usr/bin/env bash
# The window's layout tests again with Windows set to 144 dpi (150 %): every place and size,
# the font and the tree's indent scale as Windows scales dialogs. The setting is put back after.
# Usage: window_at_dpi.sh WINDOW_SUITE.EXE
set -uo pipefail
key='HKCU\Control Panel\Desktop'
wine reg add "$key" /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
TARNWICK_EXPECT_DPI=144 WINEDEBUG=-all wine "$1" --gtest_filter='Win32WindowTest.*:-*PictureAtStart' 2>&1
status=$?
wine reg delete "$key" /v LogPixels /f >/dev/null 2>&1
exit $status

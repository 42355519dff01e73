#!/usr/bin/env bash
# Builds one small tree with the Linux tarnwick-build and with tarnwick-build.exe under Wine,
# in the same time zone, in each compression mode, and compares the two update sets of each:
# the same list lines (compared by path, since the two listings give files in different
# orders) and byte-identical archives.
# The tree holds a name with é (UTF-8 on Linux, code page 1252 on Windows; both lists must hold
# byte E9), a hidden file, a read-only file, an empty file and a sub-folder.
# Usage: same_update_set.sh LINUX_TARNWICK_BUILD WINDOWS_TARNWICK_BUILD_EXE
set -euo pipefail
linux=$1
windows=$2
if [ ! -x "$linux" ]; then
  echo "no Linux build at $linux (make build first)"
  exit 77
fi
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT

tree=$work/client
mkdir -p "$tree/data/maps" "$work/linux" "$work/windows"
printf 'updater' > "$tree/Fernpatch.exe"
printf 'caf\xc3\xa9 au lait\n' > "$tree/café.txt"
printf 'secret=1\n' > "$tree/.hidden"
printf 'read only\n' > "$tree/locked.dat"
chmod 444 "$tree/locked.dat"
: > "$tree/empty.log"
head -c 20000 /dev/urandom > "$tree/data/maps/world.map"
printf 'tiles\n' > "$tree/data/maps/Tür.txt"

seq 1 3000 | sed 's/^/a line that deflates well, number /' > "$tree/data/notes.txt"

status=0
strip_numbers() { sed 's/^F[0-9]*=/F=/' "$1" | sort; }
for mode in standard fast smallest; do
  rm -rf "$work/linux" "$work/windows"
  mkdir -p "$work/linux" "$work/windows"
  (cd "$work/linux" && "$linux" --compression $mode --critical --server 10.0.0.7 "$tree" >/dev/null)
  (cd "$work/windows" && wine "$windows" --compression $mode --critical --server 10.0.0.7 "$(winepath -w "$tree")" >/dev/null)
  if ! diff <(strip_numbers "$work/linux/Upload/updates.lst") <(strip_numbers "$work/windows/Upload/updates.lst"); then
    echo "$mode: the two lists differ (lines compared by path)"
    status=1
  fi
  grep -aq $'F[0-9]*=caf\xe9.txt|' "$work/linux/Upload/updates.lst" || { echo "café.txt is not listed in code page 1252"; status=1; }
  if ! diff -r -x updates.lst "$work/linux/Upload" "$work/windows/Upload"; then
    echo "$mode: the archives differ"
    status=1
  fi
  count=$(find "$work/linux/Upload" -name '*.zip' | wc -l)
  [ "$count" = 8 ] || { echo "$mode: expected 8 archives, found $count"; status=1; }
  [ $status = 0 ] && echo "$mode: the same update set: $count archives and the list"
done
exit $status

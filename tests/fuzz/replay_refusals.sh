#!/bin/sh
# The replay of a folder that is missing, or that holds no file, fails with status 2 and says
# why: a replay that reads nothing proves nothing.
#   replay_refusals.sh REPLAY_PROGRAM
replay=$1
d=$(mktemp -d) || exit 1
trap 'rm -rf "$d"' EXIT
mkdir "$d/empty"
"$replay" "$d/empty" 2>"$d/err"; status=$?
[ "$status" -eq 2 ] && grep -q "holds no file to replay" "$d/err" || { echo "empty folder: status $status: $(cat "$d/err")"; exit 1; }
"$replay" "$d/missing" 2>"$d/err"; status=$?
[ "$status" -eq 2 ] && grep -q "is neither a file nor a folder" "$d/err" || { echo "missing folder: status $status: $(cat "$d/err")"; exit 1; }
echo "both refused"

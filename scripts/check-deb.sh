#!/usr/bin/env bash
# Checks the Linux package: its contents, lintian without an error, and each program's
# --version run from the package unpacked into a temporary folder.
#   scripts/check-deb.sh PACKAGE.deb
set -euo pipefail
deb=$1
dpkg-deb --contents "$deb"
lintian --tag-display-limit 0 --fail-on error "$deb"
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
for p in tarnwick tarnwick-build tarnwick-verify tarnwick-publish orvzip; do
  got=$("$unpacked/usr/bin/$p" --version)
  if [ "$got" != "4.6" ]; then
    echo "$p --version: \"$got\", not 4.6" >&2
    exit 1
  fi
  echo "$p --version: $got"
done

#!/usr/bin/env bash
# Checks the Linux packages: their contents (the README and an example tarnwick.ini among them), lintian without an error, each program's --version
# run from the packages unpacked into a temporary folder, and that tarnwick-cli needs no Qt
# (neither in its dependencies nor in what its programs load).
#   scripts/check-deb.sh TARNWICK-CLI.deb TARNWICK.deb
set -euo pipefail
cli=$1
window=$2
version=$("$(dirname "$0")/version.sh")
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
for deb in "$cli" "$window"; do
  dpkg-deb --contents "$deb"
  lintian --tag-display-limit 0 --fail-on error "$deb"
  dpkg-deb -x "$deb" "$unpacked"
done
for doc in README.md.gz examples/tarnwick.ini; do
  if [ ! -f "$unpacked/usr/share/doc/tarnwick-cli/$doc" ]; then
    echo "tarnwick-cli lacks /usr/share/doc/tarnwick-cli/$doc" >&2
    exit 1
  fi
done
if dpkg-deb -f "$cli" Depends | grep -qi qt; then
  echo "tarnwick-cli depends on Qt: $(dpkg-deb -f "$cli" Depends)" >&2
  exit 1
fi
if ! dpkg-deb -f "$window" Depends | grep -q "tarnwick-cli (= "; then
  echo "tarnwick does not depend on tarnwick-cli of its version" >&2
  exit 1
fi
for p in tarnwick-build tarnwick-verify tarnwick-publish orvzip; do
  if ldd "$unpacked/usr/bin/$p" | grep -qi qt; then
    echo "$p loads Qt" >&2
    exit 1
  fi
done
for p in tarnwick tarnwick-build tarnwick-verify tarnwick-publish orvzip; do
  got=$("$unpacked/usr/bin/$p" --version)
  if [ "$got" != "$version" ]; then
    echo "$p --version: \"$got\", not $version" >&2
    exit 1
  fi
  echo "$p --version: $got"
done

#!/usr/bin/env bash
# Makes the Windows packages beside the programs in DIST (dist/windows): the portable
# Tarnwick-VERSION-win64.zip (a folder Tarnwick-VERSION with the four programs, README.txt and the
# licence) and the installer Tarnwick-VERSION-setup.exe (NSIS, 64-bit).
# Usage: scripts/package-windows.sh DIST
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dist=$(realpath "$1")
version=$("$root/scripts/version.sh")
name="Tarnwick-$version"

# The texts with Windows line ends, as Notepad shows them.
sed "s/@VERSION@/$version/g; s/\$/\r/" "$root/packaging/windows/README.txt" >"$dist/README.txt"
sed 's/$/\r/' "$root/LICENSE" >"$dist/LICENSE.txt"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
for f in Tarnwick.exe tarnwick-build.exe tarnwick-verify.exe tarnwick-publish.exe orvzip.exe README.txt LICENSE.txt; do
  cp "$dist/$f" "$stage/$name/"
done
rm -f "$dist/$name-win64.zip"
(cd "$stage" && zip -q -9 -X -r "$dist/$name-win64.zip" "$name")

makensis -V2 -DVERSION="$version" -DDIST="$dist" -DOUTFILE="$dist/$name-setup.exe" "$root/packaging/windows/tarnwick.nsi"
echo "$name-win64.zip, $name-setup.exe: $(du -h "$dist/$name-win64.zip" | cut -f1), $(du -h "$dist/$name-setup.exe" | cut -f1)"

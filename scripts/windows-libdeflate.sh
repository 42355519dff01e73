#!/usr/bin/env bash
# libdeflate for the Windows programs: Debian's source package of the very version the Linux
# build uses, patched as Debian patches it, built with mingw-w64 as a static library, so that
# a Linux and a Windows build of one tree write the same bytes in every compression mode.
# Built once into PREFIX and reused while the version stays the same. The source is fetched as
# scripts/debian-source.sh says.
#
#   scripts/windows-libdeflate.sh PREFIX
set -euo pipefail
prefix=$(realpath -m "$1")
version=$(dpkg-query -W -f='${Version}' libdeflate-dev)
stamp="$prefix/tarnwick-libdeflate-version"
if [ -f "$prefix/lib/libdeflate.a" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$version" ]; then
  exit 0
fi
work="$prefix.work"
rm -rf "$work" "$prefix"
. "$(dirname "$0")/debian-source.sh"
debian_source libdeflate "$version" "$work"

make -C "$work/libdeflate" -j "$(nproc)" CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar \
  libdeflatestatic.lib >"$work/build.log" 2>&1 ||
  { tail -40 "$work/build.log" >&2; echo "windows-libdeflate.sh: libdeflate could not be built" >&2; exit 1; }
install -D -m644 "$work/libdeflate/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
install -D -m644 "$work/libdeflate/libdeflate.h" "$prefix/include/libdeflate.h"
echo "$version" >"$stamp"
rm -rf "$work"
echo "libdeflate $version for Windows in $prefix"

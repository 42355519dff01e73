#!/usr/bin/env bash
# libcurl for the Windows programs: Debian's source package of the very version the Linux
# build uses, patched as Debian patches it, built with mingw-w64 as a static library over
# Schannel (Windows' own TLS) with no other dependency, so that the programs still import
# only Windows' own DLLs. Built once into PREFIX and reused while the version stays the same.
# The source is fetched as scripts/debian-source.sh says.
#
#   scripts/windows-curl.sh PREFIX
set -euo pipefail
prefix=$(realpath -m "$1")
version=$(dpkg-query -W -f='${Version}' libcurl4-openssl-dev)
stamp="$prefix/tarnwick-curl-version"
if [ -f "$prefix/lib/libcurl.a" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$version" ]; then
  exit 0
fi
work="$prefix.work"
rm -rf "$work" "$prefix"
. "$(dirname "$0")/debian-source.sh"
debian_source curl "$version" "$work"

cat >"$work/toolchain.cmake" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
EOF
cmake -S "$work/curl" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
  -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF \
  -DCURL_USE_LIBSSH=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DENABLE_MANUAL=OFF >"$work/build.log" 2>&1 &&
  cmake --build "$work/build" -j "$(nproc)" >>"$work/build.log" 2>&1 &&
  cmake --install "$work/build" >>"$work/build.log" 2>&1 ||
  { tail -40 "$work/build.log" >&2; echo "windows-curl.sh: libcurl could not be built" >&2; exit 1; }
echo "$version" >"$stamp"
rm -rf "$work"
echo "libcurl $version for Windows (Schannel) in $prefix"

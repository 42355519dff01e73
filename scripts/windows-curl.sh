#!/usr/bin/env bash
# libcurl for the Windows programs: Debian's source package of the very version the Linux
# build uses, patched as Debian patches it, built with mingw-w64 as a static library over
# Schannel (Windows' own TLS) with no other dependency, so that the programs still import
# only Windows' own DLLs. Built once into PREFIX and reused while the version stays the same.
# The source is fetched with apt-get through a sources list of its own, made from the
# machine's (deb-src in place of deb); the machine's apt configuration is left alone.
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
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/parts" "$work/src"
# apt fetches as its own user where it can write.
chmod -R 777 "$work"

# The machine's sources, for source packages.
: >"$work/apt/sources.list"
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && sed 's/^Types:.*$/Types: deb-src/' "$f" >"$work/apt/parts/$(basename "$f")"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] && sed -n 's/^deb \(.*\)$/deb-src \1/p' "$f" >>"$work/apt/sources.list"
done
apt=(apt-get -qq -o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=$work/apt/parts"
     -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache" -o Debug::NoLocking=1)
# A source that offers no source packages is no reason to stop: the one that has curl's counts.
"${apt[@]}" update || true
(cd "$work/src" && "${apt[@]}" source --download-only "curl=$version")
dpkg-source -x "$work/src"/curl_*.dsc "$work/curl" >/dev/null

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

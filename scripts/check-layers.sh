#!/bin/sh
# Folders are layers: runtime <- zip <- builder <- net <- app. An include never points from a
# lower layer to a higher one, the archive component alone includes zlib, the builder includes
# no Qt and no Windows header and carries no #ifdef _WIN32, and the network protocols live in
# net/ alone (no libcurl, WinINet or WinHTTP in the front ends). Prints each offence; exit 1 if
# any.
cd "$(dirname "$0")/.." || exit 2
status=0
offend() { echo "$1"; status=1; }
check() {  # folder, then the include prefixes it must not use
  folder=$1; shift
  for prefix in "$@"; do
    grep -rn --include='*.cpp' --include='*.h' "#include \"$prefix" "$folder" | while read -r line; do
      echo "$line: $folder/ includes $prefix"
    done
  done
}
out=$(check runtime zip/ builder/ net/ app/; check zip builder/ net/ app/; check builder net/ app/; check net app/)
[ -n "$out" ] && offend "$out"
out=$(grep -rln --include='*.cpp' --include='*.h' -e '#include <zlib.h>' runtime builder app)
[ -n "$out" ] && offend "zlib outside zip/: $out"
out=$(grep -rn --include='*.cpp' --include='*.h' -e '#include <Q' -e '#include <windows.h>' -e '#ifdef _WIN32' -e '#if defined(_WIN32)' builder)
[ -n "$out" ] && offend "platform code in builder/: $out"
out=$(grep -rn --include='*.cpp' --include='*.h' -e '#include <curl/' -e '#include <wininet.h>' -e '#include <winhttp.h>' runtime zip builder app)
[ -n "$out" ] && offend "network protocol code outside net/: $out"
exit $status

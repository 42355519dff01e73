#!/bin/sh
# Folders are layers: runtime <- zip <- builder <- app. An include never points from a lower
# layer to a higher one, the archive component alone includes zlib, and the builder includes
# no Qt and no Windows header and carries no #ifdef _WIN32. Prints each offence; exit 1 if any.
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
out=$(check runtime zip/ builder/ app/; check zip builder/ app/; check builder app/)
[ -n "$out" ] && offend "$out"
out=$(grep -rln --include='*.cpp' --include='*.h' -e '#include <zlib.h>' runtime builder app)
[ -n "$out" ] && offend "zlib outside zip/: $out"
out=$(grep -rn --include='*.cpp' --include='*.h' -e '#include <Q' -e '#include <windows.h>' -e '#ifdef _WIN32' -e '#if defined(_WIN32)' builder)
[ -n "$out" ] && offend "platform code in builder/: $out"
exit $status

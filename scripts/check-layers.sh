#!/bin/sh
# Folders are layers: runtime <- zip <- updatelist <- builder <- verify <- publish <- net <- app.
# An include never points from a lower layer to a higher one; the update list knows nothing of
# the build, and verify nothing of the build or of publishing; the archive component alone
# includes zlib; the build, the list, verify and publishing include no Qt and no Windows header
# and carry no #ifdef _WIN32; the network protocols live in net/ alone (no libcurl, WinINet or
# WinHTTP elsewhere), and the front ends open targets through net/'s factory, never a protocol's
# own opener. Prints each offence; exit 1 if any.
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
out=$(check runtime zip/ updatelist/ builder/ verify/ publish/ net/ app/
      check zip updatelist/ builder/ verify/ publish/ net/ app/
      check updatelist builder/ verify/ publish/ net/ app/
      check builder verify/ publish/ net/ app/
      check verify builder/ publish/ net/ app/
      check publish net/ app/
      check net app/)
[ -n "$out" ] && offend "$out"
out=$(grep -rln --include='*.cpp' --include='*.h' -e '#include <zlib.h>' runtime updatelist builder verify publish app)
[ -n "$out" ] && offend "zlib outside zip/: $out"
out=$(grep -rn --include='*.cpp' --include='*.h' -e '#include <Q' -e '#include <windows.h>' -e '#ifdef _WIN32' -e '#if defined(_WIN32)' updatelist builder verify publish)
[ -n "$out" ] && offend "platform code above the runtime: $out"
out=$(grep -rn --include='*.cpp' --include='*.h' -e '#include <curl/' -e '#include <wininet.h>' -e '#include <winhttp.h>' runtime zip updatelist builder verify publish app)
[ -n "$out" ] && offend "network protocol code outside net/: $out"
# The keys of updates.lst are written and read in updatelist/ alone.
out=$(grep -rn --include='*.cpp' --include='*.h' -e '"\[self\]"' -e '"|c"' -e '"|n"' -e '"Server="' -e '"fcount="' runtime zip builder verify publish net app)
[ -n "$out" ] && offend "the update list's keys outside updatelist/: $out"
# The front ends choose no protocol: targets are opened through net/target_factory.h.
out=$(grep -rn --include='*.cpp' --include='*.h' -e 'OpenFtpTarget' -e 'OpenSftpTarget' -e 'TFolderTarget' -e 'TTargetScheme' -e 'net/ftp/' -e 'net/sftp/' -e 'net/folder/' app)
[ -n "$out" ] && offend "a protocol named in app/: $out"
exit $status

#!/usr/bin/env bash
# vsftpd for the publishing tests, unpacked into .deps/vsftpd rather than installed: as Debian
# packages it and pure-ftpd conflict, and the tests start their own servers anyway.
set -euo pipefail
cd "$(dirname "$0")/.."
dest=.deps/vsftpd
[ -x "$dest/usr/sbin/vsftpd" ] && exit 0
sudo=""
if [ "$(id -u)" != 0 ]; then
  sudo="sudo"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# apt fetches as its own user where it can write.
chmod 777 "$work"
download() { (cd "$work" && apt-get download -qq vsftpd 2>/dev/null); }
download || { $sudo apt-get update -qq && download; }
dpkg-deb -x "$work"/vsftpd_*.deb "$work/root"
mkdir -p .deps
rm -rf "$dest"
mv "$work/root" "$dest"

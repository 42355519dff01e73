#!/usr/bin/env bash
# Installs the Debian packages that building and testing Tarnwick need, when any is missing.
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  zlib1g-dev libdeflate-dev
  qt6-base-dev
  libgtest-dev libgmock-dev
  libbenchmark-dev
  libcli11-dev nlohmann-json3-dev libcurl4-openssl-dev
  zip unzip libarchive-tools 7zip python3
  xvfb xauth
  tzdata
  # The publishing tests' servers, started by the tests on 127.0.0.1 only: pure-ftpd (FTP and
  # FTP over TLS), OpenSSH's sshd, ssh and sftp-server (run on pipes by the SFTP tests), openssl
  # for their certificate.
  pure-ftpd openssh-server openssh-client openssh-sftp-server openssl
  # vsftpd's libraries: the server itself is unpacked by scripts/fetch-vsftpd.sh (it conflicts
  # with pure-ftpd as a package).
  libwrap0 libcap2 libpam0g libssl3
  # Object storage: Ceph's object gateway with one monitor and one OSD
  # (scripts/ceph-gateway.sh); libcrypto's headers for the signatures' SHA-256.
  radosgw ceph-mon ceph-osd ceph-common libssl-dev
  # A case-insensitive target for the publishing tests: a small FUSE file system of theirs.
  python3-fusepy fuse3
)
if [ "${TARNWICK_WINDOWS_DEPS:-0}" = 1 ]; then
  # The cross compiler with the POSIX thread model, zlib for it, 64-bit Wine for the tests and
  # NSIS for the installer; dpkg-source unpacks the source packages of libcurl and libdeflate for
  # the Windows build.
  packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 fonts-wine nsis dpkg-dev)
fi
if [ "${TARNWICK_DEB_DEPS:-0}" = 1 ]; then
  # The Linux package: dpkg-deb and dpkg-shlibdeps, and lintian to check it.
  packages+=(dpkg-dev lintian)
fi
if [ "${TARNWICK_FUZZ_DEPS:-0}" = 1 ]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  "$(dirname "$0")/fetch-vsftpd.sh" || echo "install-deps.sh: vsftpd could not be fetched; its tests will be skipped" >&2
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" != 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
# Installing a server must not start it as a service listening on every address: the tests
# start their own. A policy that refuses starts is put in place for the install when there is
# none.
policy=/usr/sbin/policy-rc.d
own_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
  $sudo chmod 755 "$policy"
  own_policy=1
fi
status=0
$sudo apt-get update -qq || true
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" || status=$?
if [ "$own_policy" = 1 ]; then
  $sudo rm -f "$policy"
fi
"$(dirname "$0")/fetch-vsftpd.sh" || echo "install-deps.sh: vsftpd could not be fetched; its tests will be skipped" >&2
exit "$status"

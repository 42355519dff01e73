#!/usr/bin/env bash
# Makes the two Linux packages from a release build, in OUT_DIR:
#   tarnwick-cli_VERSION-1_ARCH.deb tarnwick-build, tarnwick-verify, tarnwick-publish and orvzip
#                                with their man pages; no Qt, for CI runners and servers
#   tarnwick_VERSION-1_ARCH.deb     the window, its man page, desktop entry and icon; it depends
#                                on tarnwick-cli of the same version
# Each has its copyright and changelog (tarnwick-cli also the README and an example tarnwick.ini), and the dependencies dpkg-shlibdeps finds for its
# programs. Prints the two paths, the command-line package first.
#   scripts/package-deb.sh BUILD_DIR [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-dist/linux}
version=$(scripts/version.sh)
revision=1
arch=$(dpkg --print-architecture)
maintainer="The Tarnwick team <team@tarnwick.org>"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# package NAME "PROGRAMS" "EXTRA DEPENDS" "SUMMARY" "DESCRIPTION" [WITH_DESKTOP]
package() {
  local name=$1 programs=$2 extra=$3 summary=$4 description=$5 desktop=${6:-}
  local root="$work/${name}_${version}-${revision}_${arch}"
  mkdir -p "$root/DEBIAN" "$root/usr/bin" "$root/usr/share/man/man1" "$root/usr/share/doc/$name"
  local binaries=()
  for p in $programs; do
    install -m 0755 "$build/bin/$p" "$root/usr/bin/$p"
    strip --strip-unneeded --remove-section=.comment --remove-section=.note "$root/usr/bin/$p"
    sed "s/@VERSION@/$version/g" "packaging/linux/man/$p.1" | gzip -9n > "$root/usr/share/man/man1/$p.1.gz"
    binaries+=("-e$root/usr/bin/$p")
  done
  if [ -n "$desktop" ]; then
    mkdir -p "$root/usr/share/applications" "$root/usr/share/icons/hicolor/48x48/apps"
    install -m 0644 packaging/linux/tarnwick.desktop "$root/usr/share/applications/tarnwick.desktop"
    install -m 0644 app/gui/icons/globe.png "$root/usr/share/icons/hicolor/48x48/apps/tarnwick.png"
  fi
  install -m 0644 packaging/linux/copyright "$root/usr/share/doc/$name/copyright"
  if [ -z "$desktop" ]; then
    # The README (its JSON reports, the settings file) and an example tarnwick.ini.
    gzip -9n < README.md > "$root/usr/share/doc/$name/README.md.gz"
    mkdir -p "$root/usr/share/doc/$name/examples"
    install -m 0644 examples/tarnwick.ini "$root/usr/share/doc/$name/examples/tarnwick.ini"
    chmod 0644 "$root/usr/share/doc/$name/README.md.gz"
  fi
  {
    echo "$name ($version-$revision) unstable; urgency=medium"
    echo
    echo "  * $summary"
    echo
    echo " -- $maintainer  $(date -R -d 2026-12-13)"
  } | gzip -9n > "$root/usr/share/doc/$name/changelog.Debian.gz"
  chmod 0644 "$root/usr/share/doc/$name/changelog.Debian.gz"

  # The libraries the programs link against, as Debian's packages name them.
  rm -rf "$work/shlibs" && mkdir -p "$work/shlibs/debian"
  printf 'Source: tarnwick\n\nPackage: %s\nArchitecture: any\n' "$name" > "$work/shlibs/debian/control"
  local depends
  depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O "${binaries[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
  [ -n "$extra" ] && depends="$extra, $depends"
  local size
  size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
  {
    echo "Package: $name"
    echo "Version: $version-$revision"
    echo "Architecture: $arch"
    echo "Maintainer: $maintainer"
    echo "Installed-Size: $size"
    echo "Depends: $depends"
    [ -z "$desktop" ] && echo "Recommends: openssh-client"
    echo "Section: utils"
    echo "Priority: optional"
    echo "Description: $description"
  } > "$root/DEBIAN/control"
  find "$root" -type d -exec chmod 0755 {} +
  dpkg-deb --root-owner-group -Zxz --build "$root" "$out/${name}_${version}-${revision}_${arch}.deb" >/dev/null
  echo "$out/${name}_${version}-${revision}_${arch}.deb"
}

package tarnwick-cli "tarnwick-build tarnwick-verify tarnwick-publish orvzip" "" \
  "tarnwick-build, tarnwick-verify, tarnwick-publish and orvzip." \
  "update sets for client installations (command line)
 Tarnwick turns the folder tree of a client installation (a game client, for
 instance) into an update set: a mirror of its folders, one ZIP archive per
 file and the index updates.lst that a separate updater client reads. This
 package holds the command-line programs, for CI runners and servers:
 tarnwick-build, tarnwick-verify to check a set on disk or on a web server,
 tarnwick-publish to put a set in place without ever showing players a mixed
 one, and orvzip, the driver of its archive component. It needs no GUI toolkit."

package tarnwick "tarnwick" "tarnwick-cli (= $version-$revision)" \
  "The window of Tarnwick." \
  "update sets for client installations (window)
 Tarnwick turns the folder tree of a client installation (a game client, for
 instance) into an update set: a mirror of its folders, one ZIP archive per
 file and the index updates.lst that a separate updater client reads. This
 package holds the window, which builds a set as tarnwick-build does; the
 command-line programs come with tarnwick-cli." desktop

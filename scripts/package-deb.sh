#!/usr/bin/env bash
# Makes dist/linux/tarnwick_4.6-1_amd64.deb from a release build: the window and the
# command-line programs in /usr/bin, a man page for each, the desktop entry and the globe icon,
# the copyright and changelog, dependencies on Debian's libraries found by dpkg-shlibdeps.
#   scripts/package-deb.sh BUILD_DIR [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-dist/linux}
version=4.6
revision=1
arch=$(dpkg --print-architecture)
programs=(tarnwick tarnwick-build tarnwick-verify tarnwick-publish orvzip)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/tarnwick_${version}-${revision}_${arch}"
mkdir -p "$root/DEBIAN" "$root/usr/bin" "$root/usr/share/man/man1" "$root/usr/share/applications" \
         "$root/usr/share/icons/hicolor/48x48/apps" "$root/usr/share/doc/tarnwick"
for p in "${programs[@]}"; do
  install -m 0755 "$build/bin/$p" "$root/usr/bin/$p"
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$root/usr/bin/$p"
  gzip -9n < "packaging/linux/man/$p.1" > "$root/usr/share/man/man1/$p.1.gz"
done
install -m 0644 packaging/linux/tarnwick.desktop "$root/usr/share/applications/tarnwick.desktop"
install -m 0644 app/gui/icons/globe.png "$root/usr/share/icons/hicolor/48x48/apps/tarnwick.png"
install -m 0644 packaging/linux/copyright "$root/usr/share/doc/tarnwick/copyright"
{
  echo "tarnwick ($version-$revision) unstable; urgency=medium"
  echo
  echo "  * The window, tarnwick-build, tarnwick-verify, tarnwick-publish and orvzip."
  echo
  echo " -- The Tarnwick team <team@tarnwick.org>  $(date -R -d 2026-12-13)"
} | gzip -9n > "$root/usr/share/doc/tarnwick/changelog.Debian.gz"
chmod 0644 "$root/usr/share/doc/tarnwick/changelog.Debian.gz"

# The libraries the programs link against, as Debian's packages name them.
mkdir -p "$work/shlibs/debian"
printf 'Source: tarnwick\n\nPackage: tarnwick\nArchitecture: any\n' > "$work/shlibs/debian/control"
depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O -e"$root/usr/bin/"{tarnwick,tarnwick-build,tarnwick-verify,tarnwick-publish,orvzip} 2>/dev/null |
          sed -n 's/^shlibs:Depends=//p')
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
cat > "$root/DEBIAN/control" <<CONTROL
Package: tarnwick
Version: $version-$revision
Architecture: $arch
Maintainer: The Tarnwick team <team@tarnwick.org>
Installed-Size: $size
Depends: $depends
Recommends: openssh-client
Section: devel
Priority: optional
Description: update sets for client installations
 Tarnwick turns the folder tree of a client installation (a game client, for
 instance) into an update set: a mirror of its folders, one ZIP archive per
 file and the index updates.lst that a separate updater client reads. It comes
 with a window, tarnwick-build, tarnwick-verify to check a set on disk or on a
 web server, tarnwick-publish to put a set in place without ever showing
 players a mixed one, and orvzip, the driver of its archive component.
CONTROL
find "$root" -type d -exec chmod 0755 {} +
mkdir -p "$out"
dpkg-deb --root-owner-group -Zxz --build "$root" "$out/tarnwick_${version}-${revision}_${arch}.deb" >/dev/null
echo "$out/tarnwick_${version}-${revision}_${arch}.deb"

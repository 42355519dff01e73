# debian-source.sh -- sourced by the scripts that build Windows libraries: unpacks Debian's
# source package of a version, patched as Debian patches it. apt-get fetches it through a
# sources list of its own, made from the machine's (deb-src in place of deb); the machine's apt
# configuration is left alone.
#
#   debian_source PACKAGE VERSION WORK    unpacks into WORK/PACKAGE

debian_source() {
  local package=$1 version=$2 work=$3
  mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/parts" "$work/src"
  # apt fetches as its own user where it can write.
  chmod -R 777 "$work"
  : >"$work/apt/sources.list"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types:.*$/Types: deb-src/' "$f" >"$work/apt/parts/$(basename "$f")"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^deb \(.*\)$/deb-src \1/p' "$f" >>"$work/apt/sources.list"
  done
  local apt=(apt-get -qq -o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=$work/apt/parts"
             -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache" -o Debug::NoLocking=1)
  # A source that offers no source packages is no reason to stop: the one that has it counts.
  "${apt[@]}" update || true
  (cd "$work/src" && "${apt[@]}" source --download-only "$package=$version")
  dpkg-source -x "$work/src/${package}_"*.dsc "$work/$package" >/dev/null
}

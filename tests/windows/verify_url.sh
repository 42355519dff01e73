#!/usr/bin/env bash
# tarnwick-verify.exe --url (libcurl) under Wine against Python's http.server on 127.0.0.1: a set
# built by tarnwick-build.exe passes (a name with spaces among its archives), a missing archive
# is a 404 naming its URL, a port where no server listens is a clear problem, and a hostile
# server's endless body and drip end within their bounds.
# Usage: verify_url.sh TARNWICK-BUILD.EXE TARNWICK-VERIFY.EXE
set -uo pipefail
build=$1
verify=$2
command -v python3 >/dev/null 2>&1 || { echo "no python3 for the web server"; exit 77; }
work=$(mktemp -d)
. "$(dirname "$0")/../support/servers.sh"
server=""
refusing_pid=""
cleanup() {
  stop_server "$server"
  if [ -n "$refusing_pid" ]; then kill "$refusing_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/client/with space" "$work/out"
printf 'updater' >"$work/client/Fernpatch.exe"
printf 'a' >"$work/client/a.dll"
printf 'b' >"$work/client/with space/b c.dat"
(cd "$work/out" && wine "$build" "$(winepath -w "$work/client" 2>/dev/null)") >/dev/null 2>&1 || fail "tarnwick-build.exe failed"

start_server "$work/web.log" python3 -m http.server 0 --bind 127.0.0.1 --directory "$work/out/Upload" ||
  fail "the web server did not start"
server=$server_pid
port=$server_port
url="http://127.0.0.1:$port"

out=$(wine "$verify" --url "$url/" 2>&1 | tr -d '\r')
[ "$out" = "3 archives verified, 0 problems" ] || fail "a good set: $out"

rm "$work/out/Upload/a.dll.zip"
out=$(wine "$verify" --url "$url" 2>&1 | tr -d '\r')
case "$out" in
  *"$url/a.dll.zip: not found (HTTP 404)"*"3 archives verified, 1 problem"*) ;;
  *) fail "a missing archive: $out" ;;
esac

stop_server "$server"
server=""
# A port where nothing listens, held so for the check.
refusing_port
url="http://127.0.0.1:$refusing_port"
port=$refusing_port
wine "$verify" --url "$url" >"$work/none.txt" 2>&1
rc=$?
out=$(tr -d '\r' <"$work/none.txt")
# No server at all is verify's own failure, named as such.
[ "$rc" = 3 ] || fail "no server: exit status $rc"
case "$out" in
  *"$url/updates.lst: connection refused by 127.0.0.1:$port"*"nothing was checked"*) ;;
  *) fail "no server: $out" ;;
esac

# A hostile server (tests/support/hostile_server.py): the Windows build keeps the same bounds.
hostile="$(dirname "$0")/../support/hostile_server.py"
printf 'a' >"$work/client/a.dll"
(cd "$work/out" && wine "$build" "$(winepath -w "$work/client" 2>/dev/null)") >/dev/null 2>&1 || fail "rebuild failed"
for mode in endless drip; do
  start_server "$work/$mode.out" python3 "$hostile" 0 "$work/out/Upload" "$work/$mode.log" "$mode" ||
    fail "the hostile server did not start"
  server=$server_pid
  out=$(timeout 120 wine "$verify" --timeout 3 --url "http://127.0.0.1:$server_port" 2>&1 | tr -d '\r')
  stop_server "$server"
  server=""
  case "$mode:$out" in
    endless:*"a.dll.zip: it is larger than the "*"bytes the list says; the transfer was cut off"*) ;;
    drip:*"a.dll.zip: no server answers in time"*) ;;
    *) fail "a hostile server ($mode): $out" ;;
  esac
done
echo "tarnwick-verify.exe --url: good set, 404, no server, an endless body, a drip"

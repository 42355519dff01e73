#!/usr/bin/env bash
# tarnwick-publish.exe under Wine against pure-ftpd on 127.0.0.1 (libcurl, with Schannel for
# TLS): a first publish sends the set, a second sends nothing but the list, a changed file sends
# its archive and the list, a wrong password sends nothing; ftpes:// and ftps:// (through the
# tests' implicit-TLS relay) publish with the test's certificate given by --ca-file; sftp://
# without OpenSSH's client (Wine has none) is a clear error.
# Usage: publish_ftp.sh TARNWICK-BUILD.EXE TARNWICK-PUBLISH.EXE
set -uo pipefail
build=$1
publish=$2
[ "$(id -u)" = 0 ] || { echo "pure-ftpd's virtual users need root"; exit 77; }
for program in pure-ftpd pure-pw openssl python3; do
  command -v "$program" >/dev/null 2>&1 || { echo "$program is not installed"; exit 77; }
done
work=$(mktemp -d)
chmod 755 "$work"
. "$(dirname "$0")/../support/servers.sh"
server=""
relay=""
cleanup() {
  stop_server "$relay"
  stop_server "$server"
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/client/data" "$work/out" "$work/served"
printf 'updater' >"$work/client/Fernpatch.exe"
for i in 1 2 3 4 5; do head -c 4000 /dev/urandom >"$work/client/data/f$i.dat"; done
printf 'b' >"$work/client/data/with space.dat"
winbuild() { (cd "$work/out" && wine "$build" "$(winepath -w "$work/client" 2>/dev/null)") >"$work/build.log" 2>&1 || fail "tarnwick-build.exe failed: $(cat "$work/build.log")"; }
winbuild
upload=$(winepath -w "$work/out/Upload" 2>/dev/null)

password=tarnwick-test-password
echo "publisher:$(openssl passwd -6 "$password"):65534:65534::$work/served/./::::::::::::" >"$work/passwd"
pure-pw mkdb "$work/pure.pdb" -f "$work/passwd" || fail "pure-pw"
chown 65534:65534 "$work/served"
# The name is localhost: Schannel's check in libcurl compares host names only, not addresses.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost 2>/dev/null || fail "openssl"
cat "$work/key.pem" "$work/cert.pem" >"$work/server.pem"
# TLS offered (-Y 1), not required: plain ftp:// and ftpes:// to the same server.
start_server "$work/pure-ftpd.log" pure-ftpd -l "puredb:$work/pure.pdb" -S "127.0.0.1,0" -E -A -H -Y 1 \
  -2 "$work/server.pem" -O "w3c:$work/transfers.log" || fail "pure-ftpd did not start"
server=$server_pid
port=$server_port
url="ftp://publisher@127.0.0.1:$port/game/"
# Files received, the publish's lock file aside.
uploads() { grep '\[\]created ' "$work/transfers.log" 2>/dev/null | grep -vc 'tarnwick-lock/' || true; }
same_set() {
  cmp -s "$work/out/Upload/updates.lst" "$work/served/game/updates.lst" || fail "$1: the lists differ"
  for f in "$work"/out/Upload/data/*.zip "$work"/out/Upload/*.zip; do
    cmp -s "$f" "$work/served/game/${f#"$work"/out/Upload/}" || fail "$1: ${f#"$work"/out/Upload/} differs"
  done
  if find "$work/served" -name '~tarnwick-*' | grep -q .; then fail "$1: temporary files left"; fi
}

out=$(TARNWICK_PASSWORD=$password wine "$publish" "$upload" "$url" 2>&1 | tr -d '\r')
case "$out" in *"7 archives sent"*) ;; *) fail "first publish: $out" ;; esac
same_set "first publish"
before=$(uploads)
out=$(TARNWICK_PASSWORD=$password wine "$publish" "$upload" "$url" 2>&1 | tr -d '\r')
case "$out" in *"0 archives sent"*"7 unchanged"*) ;; *) fail "second publish: $out" ;; esac
[ "$(uploads)" = "$before" ] || fail "the second publish sent something (the server holds this very list and every archive)"

printf 'changed' >"$work/client/data/f2.dat"
winbuild
before=$(uploads)
out=$(TARNWICK_PASSWORD=$password wine "$publish" "$upload" "$url" 2>&1 | tr -d '\r')
case "$out" in *"sent data/f2.dat.zip"*"1 archive sent"*) ;; *) fail "after a change: $out" ;; esac
[ "$(uploads)" = $((before + 3)) ] || fail "after a change, more than the archive, the record of the switch and the list were sent"
same_set "after a change"

printf 'again' >"$work/client/data/f3.dat"
winbuild
out=$(TARNWICK_PASSWORD=wrong wine "$publish" "$upload" "$url" 2>&1 | tr -d '\r')
rc=$?
case "$out" in *"refused the login of publisher"*) ;; *) fail "a wrong password: $out" ;; esac
cmp -s "$work/out/Upload/updates.lst" "$work/served/game/updates.lst" && fail "a wrong password sent the list"

# FTP over TLS through Schannel, the test's authority given by --ca-file: explicit TLS to the
# server itself, implicit TLS through the relay in front of it. Under Wine a listing over TLS
# does not end: Wine's Schannel (secur32 over GnuTLS) hands back the server's close_notify as an
# empty read with SEC_E_OK, where Windows returns SEC_I_CONTEXT_EXPIRED, so libcurl waits for
# more of a transfer whose length it was not told (MLSD, NLST) until --timeout. A listing that
# fails stops a publish (it says nothing of the folder), so under Wine a publish over TLS cannot
# go through: skipped under Wine for that reason. What is checked here: the login and the
# certificate over TLS, and that the failure named is the listing's timeout, not a folder that
# "cannot be made". Transfers of known length (RETR, STOR) are not affected.
start_server "$work/relay.log" python3 "$(dirname "$0")/../support/implicit_tls_relay.py" 0 "$port" \
  "$work/cert.pem" "$work/key.pem" || fail "the implicit-TLS relay did not start"
relay=$server_pid
relay_port=$server_port
ca=$(winepath -w "$work/cert.pem" 2>/dev/null)
for target in "ftpes://publisher@localhost:$port/tls/" "ftps://publisher@localhost:$relay_port/implicit/"; do
  out=$(TARNWICK_PASSWORD=$password wine "$publish" --timeout 3 --ca-file "$ca" "$upload" "$target" 2>&1 | tr -d '\r')
  case "$out" in
    *"7 archives sent"*"the list is in place"*) ;;  # Windows itself
    *"timed out"*) case "$out" in *"cannot be made"*) fail "$target: $out" ;; esac ;;
    *) fail "$target: $out" ;;
  esac
done
stop_server "$relay"
relay=""
# Without --ca-file, Windows refuses the certificate (Schannel checks it against the system's
# authorities). Wine's Schannel checks nothing of its own and accepts it: not tested here; the
# Linux suites test the refusal.

# Wine has no OpenSSH client: the error says what is missing.
if ! wine where sftp >/dev/null 2>&1; then
  out=$(wine "$publish" "$upload" "sftp://127.0.0.1:1/game/" 2>&1 | tr -d '\r')
  case "$out" in *"OpenSSH"*) ;; *) fail "sftp without OpenSSH's client: $out" ;; esac
fi
echo "ok"

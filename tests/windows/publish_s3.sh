#!/usr/bin/env bash
# tarnwick-publish.exe under Wine against Ceph's object gateway on 127.0.0.1 (libcurl's
# signatures over Windows' CNG digests): a first publish sends the set under its keys, a second
# sends nothing, and the bucket's public address verifies; a wrong secret is refused.
# Usage: publish_s3.sh TARNWICK-BUILD.EXE TARNWICK-PUBLISH.EXE LINUX-TARNWICK-VERIFY
set -uo pipefail
build=$1
publish=$2
verify=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
cleanup() {
  bash "$here/../../scripts/ceph-gateway.sh" stop "$work/gateway" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

bash "$here/../../scripts/ceph-gateway.sh" start "$work/gateway" || fail "the gateway did not start"
if [ -f "$work/gateway/skip" ]; then cat "$work/gateway/skip"; exit 77; fi
[ -x "$verify" ] || { echo "$verify (the Linux build) is not there"; exit 77; }
endpoint=$(cat "$work/gateway/endpoint")
export AWS_ACCESS_KEY_ID; AWS_ACCESS_KEY_ID=$(cat "$work/gateway/access-key")
export AWS_SECRET_ACCESS_KEY; AWS_SECRET_ACCESS_KEY=$(cat "$work/gateway/secret-key")
admin() { python3 "$here/../support/s3_admin.py" "$@"; }
admin make-bucket "$endpoint" updates || fail "no bucket"
admin public-read "$endpoint" updates || fail "no bucket policy"

mkdir -p "$work/client/data" "$work/out"
printf 'updater' >"$work/client/Fernpatch.exe"
for i in 1 2 3; do head -c 4000 /dev/urandom >"$work/client/data/f$i.dat"; done
printf 'b' >"$work/client/data/with space #1.dat"
(cd "$work/out" && wine "$build" --server patch.example.net "$(winepath -w "$work/client" 2>/dev/null)") >"$work/build.log" 2>&1 ||
  fail "tarnwick-build.exe failed: $(cat "$work/build.log")"
upload=$(winepath -w "$work/out/Upload" 2>/dev/null)

out=$(wine "$publish" --endpoint-url "$endpoint" "$upload" s3://updates/game/ 2>&1 | tr -d '\r')
case "$out" in *"5 archives sent"*) ;; *) fail "first publish: $out" ;; esac
out=$(wine "$publish" --endpoint-url "$endpoint" "$upload" s3://updates/game/ 2>&1 | tr -d '\r')
case "$out" in *"0 archives sent"*"5 unchanged"*) ;; *) fail "second publish: $out" ;; esac
out=$("$verify" --url "$endpoint/updates/game/" 2>&1)
case "$out" in *"0 problems"*) ;; *) fail "the bucket does not serve the set: $out" ;; esac
keys=$(admin keys "$endpoint" updates game/)
case "$keys" in *"game/data/with space #1.dat.zip"*) ;; *) fail "a key is not the file's name: $keys" ;; esac
case "$keys" in *"~tarnwick"*) fail "left behind: $keys" ;; esac

out=$(AWS_SECRET_ACCESS_KEY=wrong wine "$publish" --endpoint-url "$endpoint" "$upload" s3://updates/game/ 2>&1 | tr -d '\r')
case "$out" in *SignatureDoesNotMatch*) ;; *) fail "a wrong secret: $out" ;; esac
echo "tarnwick-publish.exe published to the object gateway"

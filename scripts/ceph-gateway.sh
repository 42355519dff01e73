#!/usr/bin/env bash
# Ceph's object gateway on 127.0.0.1 for the tests: one monitor, one OSD (BlueStore on a sparse
# file) and the gateway, each in the foreground of its own background job with its output in a
# file (else they hold the caller's pipe), from a folder of the caller's; then a user and a bucket.
#
#   ceph-gateway.sh start DIR   writes DIR/endpoint (http://127.0.0.1:PORT), DIR/access-key and
#                               DIR/secret-key once the gateway answers; or DIR/skip with the reason
#                               when it cannot run here (not root, Ceph not installed), exit 0;
#                               a gateway that does not start is exit 1, with its logs' ends
#   ceph-gateway.sh stop DIR    stops what start started, by process id, and removes DIR's data
set -euo pipefail

command=${1:-}
dir=${2:-}
if [ -z "$command" ] || [ -z "$dir" ]; then
  echo "usage: ceph-gateway.sh start|stop DIR" >&2
  exit 2
fi

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

stop() {
  for name in rgw osd mon; do
    if [ -f "$dir/$name.pid" ]; then
      pid=$(cat "$dir/$name.pid")
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
      rm -f "$dir/$name.pid"
    fi
  done
  rm -rf "$dir/osd" "$dir/mon" "$dir/monmap"
}

if [ "$command" = stop ]; then
  stop
  exit 0
fi

rm -f "$dir/skip" "$dir/endpoint"
skip() {
  echo "$1" > "$dir/skip"
  exit 0
}
[ "$(id -u)" = 0 ] || skip "Ceph's daemons need root"
for program in ceph-mon ceph-osd radosgw radosgw-admin monmaptool ceph python3; do
  command -v "$program" >/dev/null || skip "$program is not installed (scripts/install-deps.sh installs Ceph)"
done

# The monitor's address is written into its map before it starts, so it cannot bind a port the
# kernel chooses: it takes the monitor's own port, 3300, outside the range the kernel hands out
# to connections, on an address of 127.0.0.0/8 of this run's own (every such address is this
# machine). The gateway binds port 0 and the port it got is read off it once it listens.
mon_host="127.$((RANDOM % 250 + 2)).$((RANDOM % 256)).$((RANDOM % 254 + 1))"
mon_port=3300
fsid=$(cat /proc/sys/kernel/random/uuid)
stop
mkdir -p "$dir/mon" "$dir/osd" "$dir/run" "$dir/log"
conf=$dir/ceph.conf
# Everything small and local: no authentication between the daemons (the gateway checks every
# request's signature all the same), msgr2 in crc mode, one copy of every object, few placement
# groups, little memory.
cat > "$conf" <<CONF
[global]
fsid = $fsid
mon host = v2:$mon_host:$mon_port
public addr = 127.0.0.1
cluster addr = 127.0.0.1
auth cluster required = none
auth service required = none
auth client required = none
ms bind ipv6 = false
ms bind msgr1 = false
ms mon client mode = crc
ms client mode = crc
ms service mode = crc
ms cluster mode = crc
ms mon service mode = crc
ms mon cluster mode = crc
run dir = $dir/run
admin socket = $dir/run/\$name.asok
log file = $dir/log/\$name.log
mon data = $dir/mon
osd data = $dir/osd
osd pool default size = 1
osd pool default min size = 1
osd pool default pg num = 8
osd pool default pgp num = 8
osd pool default pg autoscale mode = off
mon allow pool size one = true
mon warn on pool no redundancy = false
mon max pg per osd = 1000
mon data avail warn = 1
mon data avail crit = 0
osd crush chooseleaf type = 0
osd objectstore = bluestore
bluestore block create = true
bluestore block size = 4294967296
bluestore fsck on mount = false
bluestore cache autotune = false
bluestore cache size = 67108864
osd memory target = 268435456
[mon.a]
public addr = $mon_host
[client.rgw]
rgw frontends = beast endpoint=127.0.0.1:0
rgw dns name = localhost
CONF

monmaptool --create --fsid "$fsid" --addv a "[v2:$mon_host:$mon_port]" "$dir/monmap" >"$dir/log/setup.out" 2>&1
ceph-mon -c "$conf" --mkfs -i a --monmap "$dir/monmap" >>"$dir/log/setup.out" 2>&1
ceph-mon -c "$conf" -i a -f >"$dir/log/mon.out" 2>&1 </dev/null &
echo $! > "$dir/mon.pid"
osd_uuid=$(cat /proc/sys/kernel/random/uuid)
timeout 60 ceph -c "$conf" osd new "$osd_uuid" >>"$dir/log/setup.out" 2>&1
ceph-osd -c "$conf" -i 0 --mkfs --osd-uuid "$osd_uuid" >>"$dir/log/setup.out" 2>&1
ceph-osd -c "$conf" -i 0 -f >"$dir/log/osd.out" 2>&1 </dev/null &
echo $! > "$dir/osd.pid"
radosgw -c "$conf" -n client.rgw -f >"$dir/log/rgw.out" 2>&1 </dev/null &
echo $! > "$dir/rgw.pid"

# The gateway makes its pools first: it listens once they are there (some 20 s).
rgw_port=$(python3 "$(dirname "$0")/../tests/support/listening_port.py" "$(cat "$dir/rgw.pid")" 120) ||
  {
    # Everything it needs is here, so a gateway that does not start is a failure, told with its
    # daemons' own words, never a skip that would hide it.
    echo "ceph-gateway.sh: the gateway did not start; the end of its daemons' logs:" >&2
    tail -n 20 "$dir"/log/*.out "$dir"/log/*.log >&2 2>/dev/null || true
    stop
    exit 1
  }
access=TARNWICKTESTKEY
secret=tarnwick-test-secret
timeout 120 radosgw-admin -c "$conf" user create --uid tarnwick --display-name Tarnwick \
  --access-key "$access" --secret "$secret" >>"$dir/log/setup.out" 2>&1
echo "$access" > "$dir/access-key"
echo "$secret" > "$dir/secret-key"
echo "http://127.0.0.1:$rgw_port" > "$dir/endpoint"

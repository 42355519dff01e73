# Servers of the shell tests on 127.0.0.1 (sourced): each binds a port the kernel chooses, and the
# start waits until it listens, so no other process can take the port in between.

support_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# start_server LOG COMMAND...: COMMAND, listening on port 0, started in the background as the
# leader of a process group of its own, its output in LOG. Sets server_pid and server_port once
# it listens; else prints LOG, ends it and returns 1.
start_server() {
  local log=$1
  shift
  setsid "$@" >"$log" 2>&1 </dev/null &
  server_pid=$!
  if ! server_port=$(python3 "$support_dir/listening_port.py" "$server_pid" 60); then
    echo "the server did not start: $*" >&2
    cat "$log" >&2
    stop_server "$server_pid"
    return 1
  fi
}

# stop_server PID: the server's process group, and waits until it has gone.
stop_server() {
  [ -n "${1:-}" ] || return 0
  kill -KILL -- "-$1" 2>/dev/null || kill -KILL "$1" 2>/dev/null || true
  while kill -0 "$1" 2>/dev/null && [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" != Z ]; do sleep 0.02; done
}

# refusing_port: a port of 127.0.0.1 bound and never listened on, so connections to it are refused
# while refusing_pid lives. Sets refusing_port and refusing_pid.
refusing_port() {
  local file
  file=$(mktemp)
  python3 -c 'import signal, socket, sys
s = socket.socket(); s.bind(("127.0.0.1", 0))
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
signal.pause()' "$file" </dev/null >/dev/null 2>&1 &
  refusing_pid=$!
  while [ ! -s "$file" ] && kill -0 "$refusing_pid" 2>/dev/null; do sleep 0.02; done
  refusing_port=$(cat "$file")
  rm -f "$file"
}

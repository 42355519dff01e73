#!/usr/bin/env bash
# Starts the Windows test programs N times under Wine, two at a time as ctest runs them, each
# listing its tests, and prints every start that did not end with status 0 and a list: the check
# that Wine starts processes reliably in this machine's sessions (tests/windows/README). Run it
# inside a session, with load beside it to make it harder:
#   scripts/wine-session.sh build-windows scripts/wine-start-stress.sh build-windows 2000
set -uo pipefail
bin=$(realpath "$1")/bin
n=$2
programs=()
for program in "$bin"/*_tests.exe; do programs+=("$program"); done
[ ${#programs[@]} -gt 0 ] || { echo "no test programs in $bin" >&2; exit 2; }
one() {
  local program=$1 out status
  out=$(WINEDEBUG=err+all wine "$program" --gtest_list_tests 2>&1)
  status=$?
  if [ "$status" != 0 ] || [ -z "$out" ]; then
    echo "$(basename "$program"): status $status: $(printf '%s' "$out" | grep -v 'wine32\|multiarch\|dpkg\|apt-get' | head -c 300)"
  fi
}
export -f one
for i in $(seq "$n"); do echo "${programs[$((i % ${#programs[@]}))]}"; done | xargs -P 2 -I{} bash -c 'one "$1"' _ {} |
  tee /dev/stderr | wc -l | { read -r failed; echo "$n starts, $failed failed"; [ "$failed" = 0 ]; }

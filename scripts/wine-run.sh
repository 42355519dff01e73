#!/usr/bin/env bash
# The emulator that ctest and the build start the Windows programs with: Wine, quiet. A program
# that ends with a status other than 0 or 1 (GoogleTest's own) is named on standard error with
# its status and time, so that a start that dies before the program prints anything leaves
# evidence in the log; with TARNWICK_WINE_STARTS=FILE every start is recorded there.
export WINEDEBUG=${TARNWICK_WINEDEBUG:--all}
start=$(date +%s%N)
wine "$@"
status=$?
elapsed=$((($(date +%s%N) - start) / 1000000))
if [ -n "${TARNWICK_WINE_STARTS:-}" ]; then
  echo "$status $elapsed $$ $*" >>"$TARNWICK_WINE_STARTS"
fi
if [ "$status" != 0 ] && [ "$status" != 1 ]; then
  echo "wine-run.sh: $1 ended with status $status after $elapsed ms" >&2
fi
exit "$status"

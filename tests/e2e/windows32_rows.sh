#!/bin/bash
# Runs the 32-bit Windows program's whole-program rows (TEST_PROGRAM, a
# googletest program) once the 32-bit Wine prefix is ready and its
# wineserver and services run, so that every row meets a running server.
# Meant to run inside tests/peers/run_in_netns.sh: the server and services
# end with its PID namespace.
#
#   windows32_rows.sh WINE32_RUN PREFIX TEST_PROGRAM [ARGUMENT...]
#
# WINE32_RUN is scripts/wine32-run.sh, which makes the prefix on first use
# (some minutes under qemu) and keeps its server alive.
set -euo pipefail

wine32_run=$1
export ZQ_WINEPREFIX=$2
shift 2
# Bounds making the prefix and starting the services.
WINE_WAIT_SECONDS=${WINE_WAIT_SECONDS:-600}
# Bounds the wait for the 32-bit build's own tests, which the test command
# runs beside the Linux ones on the same prefix.
WINE32_SESSION_WAIT_SECONDS=${WINE32_SESSION_WAIT_SECONDS:-1200}

# One series of 32-bit programs at a time (wine32-run.sh --session-lock).
session_lock=$("$wine32_run" --session-lock)
mkdir -p "$(dirname "$session_lock")"
exec 9>"$session_lock"
if ! flock -n 9; then
  echo "Waiting for the other 32-bit programs of this prefix to end ($session_lock)"
  started=$SECONDS
  if ! flock -w "$WINE32_SESSION_WAIT_SECONDS" 9; then
    echo "windows32_rows.sh: the 32-bit programs holding $session_lock did not end within $WINE32_SESSION_WAIT_SECONDS s" >&2
    exit 1
  fi
  echo "Waited $((SECONDS - started)) s"
fi

# A wineserver of this prefix that runs outside this namespace (left by an
# earlier run) would be joined by the program, and Wine's sockets, which
# that server makes, would then reach the other namespace's loopback:
# every connection refused. It is ended first.
WINEPREFIX=$ZQ_WINEPREFIX timeout 30 /usr/lib/wine/wineserver64 -k 2>/dev/null || true
WINEPREFIX=$ZQ_WINEPREFIX timeout 30 /usr/lib/wine/wineserver64 -w 2>/dev/null || true

started=$SECONDS
# Nothing started here inherits the lock (a Wine process that outlived the
# rows would hold it).
if ! LC_ALL=en_US.UTF-8 timeout "$WINE_WAIT_SECONDS" "$wine32_run" cmd /c exit </dev/null >/dev/null 2>&1 9>&-; then
  echo "windows32_rows.sh: the 32-bit Wine prefix $ZQ_WINEPREFIX was not ready within $WINE_WAIT_SECONDS s" >&2
  exit 1
fi
echo "32-bit Wine ready in $((SECONDS - started)) s"
status=0
"$@" 9>&- || status=$?
WINEPREFIX=$ZQ_WINEPREFIX timeout 30 /usr/lib/wine/wineserver64 -k 2>/dev/null 9>&- || true
exit $status

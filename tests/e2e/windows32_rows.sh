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

# A wineserver of this prefix that runs outside this namespace (left by an
# earlier run) would be joined by the program, and Wine's sockets, which
# that server makes, would then reach the other namespace's loopback:
# every connection refused. It is ended first.
WINEPREFIX=$ZQ_WINEPREFIX timeout 30 /usr/lib/wine/wineserver64 -k 2>/dev/null || true
WINEPREFIX=$ZQ_WINEPREFIX timeout 30 /usr/lib/wine/wineserver64 -w 2>/dev/null || true

started=$SECONDS
if ! LC_ALL=en_US.UTF-8 timeout "$WINE_WAIT_SECONDS" "$wine32_run" cmd /c exit </dev/null >/dev/null 2>&1; then
  echo "windows32_rows.sh: the 32-bit Wine prefix $ZQ_WINEPREFIX was not ready within $WINE_WAIT_SECONDS s" >&2
  exit 1
fi
echo "32-bit Wine ready in $((SECONDS - started)) s"
status=0
"$@" || status=$?
WINEPREFIX=$ZQ_WINEPREFIX timeout 30 /usr/lib/wine/wineserver64 -k 2>/dev/null || true
exit $status

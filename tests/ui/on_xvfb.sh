#!/usr/bin/env bash
# Runs a command on a virtual X server of its own (Xvfb picks a free
# display number) with Qt's X11 platform, and stops the server afterwards.
#   on_xvfb.sh COMMAND [ARGUMENT]...
set -uo pipefail
scratch=$(mktemp -d)
Xvfb -displayfd 3 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$scratch/display" ] && break
  sleep 0.1
done
if [ ! -s "$scratch/display" ]; then
  echo "on_xvfb.sh: Xvfb did not start" >&2
  kill "$xvfb_pid" 2>/dev/null
  rm -rf "$scratch"
  exit 1
fi
DISPLAY=:$(cat "$scratch/display") QT_QPA_PLATFORM=xcb timeout 300 "$@"
status=$?
kill "$xvfb_pid" 2>/dev/null
wait "$xvfb_pid" 2>/dev/null
rm -rf "$scratch"
exit $status

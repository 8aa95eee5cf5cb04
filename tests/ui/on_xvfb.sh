#!/usr/bin/env bash
# Runs a command on a virtual X server of its own (Xvfb picks a free
# display number) with Qt's X11 platform, and stops the server afterwards.
#   on_xvfb.sh COMMAND [ARGUMENT]...
set -uo pipefail
. "$(dirname "$0")/../../scripts/lib.sh"
scratch=$(mktemp -d)
if ! zq_start_xvfb "$scratch"; then
  echo "on_xvfb.sh: no display" >&2
  rm -rf "$scratch"
  exit 1
fi
QT_QPA_PLATFORM=xcb timeout 300 "$@"
status=$?
zq_stop_xvfb
rm -rf "$scratch"
exit $status

#!/bin/bash
# A display outside run_in_netns.sh stays reachable by its socket file
# while X servers start and end inside namespaces on its number, which one
# inside takes (its lock file names a process that the inner PID namespace
# does not see): their socket files must not replace the outer one's, nor
# their ending remove it.
#
#   netns_display_test.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/lib.sh"
scratch=$(mktemp -d)
cleanup() {
  zq_stop_xvfb
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "$(id -u)" != 0 ]; then
  echo "SKIPPED: run_in_netns.sh needs root"
  exit 0
fi
zq_start_xvfb "$scratch" || fail "Xvfb did not start outside"
outer=${DISPLAY#:}
socket=/tmp/.X11-unix/X$outer
[ -S "$socket" ] || fail "the outer display :$outer has no socket file $socket"

# Inside, an X server on the outer display's own number, as one started
# with -displayfd takes it, ended once it takes clients.
for inner in first second; do
  "$here/run_in_netns.sh" -- bash -c '
    . "$1/../../scripts/lib.sh"
    folder=$(mktemp -d)
    zq_start_xvfb "$folder" ":$2" || exit 1
    zq_stop_xvfb
    rm -rf "$folder"' _ "$here" "$outer" >"$scratch/$inner" 2>&1 ||
    fail "the $inner inner Xvfb on :$outer: $(cat "$scratch/$inner")"
  [ -S "$socket" ] || fail "after the $inner inner X server on :$outer, $socket is gone"
done
# The outer server still takes clients by that path.
python3 -c 'import socket, sys
s = socket.socket(socket.AF_UNIX)
s.settimeout(5)
s.connect(sys.argv[1])' "$socket" || fail "$socket takes no connection"
echo "the outer display :$outer kept its socket file"

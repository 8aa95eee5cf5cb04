#!/bin/bash
# Runs the program on a headless Wayland compositor (weston) through Qt's
# Wayland platform plugin, with no X display, and checks from the client's
# protocol trace that the dialog's window is made, titled, tied to the
# desktop entry and given a painted buffer, and that the program ends
# within a bound once it has painted (ZQ_EXIT_AFTER_FIRST_PAINT). Then
# checks the one line that a display that cannot be reached gives.
#
#   wayland_test.sh PROGRAM APP_ID
set -euo pipefail

program=$1
. "$(dirname "$0")/unused_display.sh"
. "$(dirname "$0")/../../scripts/lib.sh"
app_id=$2
scratch=$(mktemp -d)
chmod 700 "$scratch"
weston_pid=
cleanup() {
  zq_end_process "$weston_pid"
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$scratch/weston.log" ] && tail -20 "$scratch/weston.log" >&2
  exit 1
}
command -v weston >/dev/null || fail "weston is not installed"

# The compositor's socket lives in a private runtime folder.
export XDG_RUNTIME_DIR=$scratch
socket=zq-wayland-test
weston --backend=headless-backend.so --socket="$socket" --idle-time=0 \
  >"$scratch/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do
  [ -S "$scratch/$socket" ] && break
  kill -0 "$weston_pid" 2>/dev/null || fail "weston ended at start"
  sleep 0.1
done
[ -S "$scratch/$socket" ] || fail "weston made no socket"

status=0
env -u DISPLAY WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland \
  ZQ_EXIT_AFTER_FIRST_PAINT=1 WAYLAND_DEBUG=client \
  timeout 60 "$program" >"$scratch/out" 2>"$scratch/trace" || status=$?
[ $status = 0 ] || fail "the program ended with $status (124: it never painted)"
trace=$scratch/trace
if grep -q "^zq-register:" "$trace"; then
  fail "the program said: $(grep "^zq-register:" "$trace")"
fi
grep -q 'xdg_toplevel@[0-9]*\.set_title("ZQ InternetRanking登録")' "$trace" ||
  fail "no window titled with the dialog's caption"
grep -q "xdg_toplevel@[0-9]*\.set_app_id(\"$app_id\")" "$trace" ||
  fail "the window's app id is not the desktop entry's"
# A buffer attached to a surface and committed: the painted dialog.
attach=$(grep -n 'wl_surface@[0-9]*\.attach(wl_buffer@' "$trace" | head -1 | cut -d: -f1)
[ -n "$attach" ] || fail "no buffer was attached to a surface"
tail -n +"$attach" "$trace" | grep -q 'wl_surface@[0-9]*\.commit()' ||
  fail "the painted buffer was never committed"

# A display that cannot be reached: one line that names both variables as
# they are set, and the usual exit code 0.
# WAYLAND_DISPLAY | DISPLAY | QT_QPA_PLATFORM | the line's ending
says_it_cannot_connect() {
  # shellcheck disable=SC2154 # zq_row: set by zq_rows
  local wayland=$1 x11=$2 platform=$3 ending=$4 entry=$zq_row variables status out
  variables=()
  [ -n "$wayland" ] && variables+=(WAYLAND_DISPLAY="$wayland")
  [ -n "$x11" ] && variables+=(DISPLAY="$x11")
  [ -n "$platform" ] && variables+=(QT_QPA_PLATFORM="$platform")
  status=0
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${variables[@]}" \
    timeout 60 "$program" 2>&1) || status=$?
  [ $status = 0 ] || fail "$entry: exit $status: $out"
  [ "$(wc -l <<<"$out")" = 1 ] || fail "$entry: more than one line: $out"
  [[ "$out" == "zq-register: cannot connect to a display"*"$ending" ]] ||
    fail "$entry: said: $out"
  [[ "$out" != *'""'* ]] || fail "$entry: names an empty display: $out"
}
missing=$(unused_x_display)
zq_rows says_it_cannot_connect \
  "gone||wayland|(WAYLAND_DISPLAY=gone, DISPLAY not set)" \
  "gone|$missing||(WAYLAND_DISPLAY=gone, DISPLAY=$missing)" \
  "|$missing|xcb|(WAYLAND_DISPLAY not set, DISPLAY=$missing)"
echo "wayland ok"

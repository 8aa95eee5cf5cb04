#!/bin/bash
# The demo's first steps as a newcomer meets them: --help prints the usage
# and succeeds; without a reachable display it says what to do and fails
# before installing or building anything; a failing build shows one line
# of progress and names the file that holds the whole output. The build is
# a stand-in cmake on PATH, so nothing is built or started.
#
#   demo_test.sh DEMO_SCRIPT
set -euo pipefail

demo=$1
. "$(dirname "$0")/unused_display.sh"
. "$(dirname "$0")/../../scripts/lib.sh"
scratch=$(mktemp -d)
cleanup() {
  zq_stop_xvfb
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs the demo with the given environment settings and arguments; sets
# status, out and err.
run_demo() {
  local settings=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do settings+=("$1"); shift; done
  shift
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY "${settings[@]}" PATH="$scratch/bin:$PATH" \
    "$demo" "$@" >"$scratch/out" 2>"$scratch/err" </dev/null || status=$?
  out=$(cat "$scratch/out")
  err=$(cat "$scratch/err")
}

# A cmake that prints build percentages, then fails; it notes each call.
mkdir -p "$scratch/bin"
cat >"$scratch/bin/cmake" <<STUB
#!/bin/sh
echo "\$*" >>"$scratch/cmake-calls"
case "\$*" in
  *--build*)
    echo "[ 10%] Building CXX object src/a.o"
    echo "[ 50%] Building CXX object src/b.o"
    echo "src/b.cpp:1:1: error: the stand-in build fails here"
    exit 1 ;;
esac
echo "-- Configuring done"
STUB
chmod +x "$scratch/bin/cmake"

run_demo -- --help
[ $status = 0 ] || fail "--help: exit $status"
grep -q "server/demo.sh \[--port N\]" <<<"$out" || fail "--help printed: $out"
grep -q -- "--no-install" <<<"$out" || fail "--help lacks the options: $out"

run_demo -- --no-such-option
[ $status = 2 ] || fail "unknown option: exit $status"
grep -q "unknown option --no-such-option" <<<"$err" || fail "unknown option said: $err"

# No display, or one that is not there: plain words, exit 1, no build.
# settings | what the message names
refuses_without_a_display() {
  # shellcheck disable=SC2154 # zq_row: set by zq_rows
  local words=$1 named=$2 entry=$zq_row
  rm -f "$scratch/cmake-calls"
  # shellcheck disable=SC2086 # the settings are words
  run_demo $words -- --no-install --build "$scratch/build"
  [ $status = 1 ] || fail "$entry: exit $status"
  grep -qF "$named" <<<"$err" || fail "$entry: did not name $named: $err"
  grep -q "desktop session" <<<"$err" || fail "$entry: did not say what to do: $err"
  grep -q "xvfb-run" <<<"$err" || fail "$entry: did not offer a virtual display: $err"
  [ ! -e "$scratch/cmake-calls" ] || fail "$entry: it built without a display"
}
missing=$(unused_x_display)
zq_rows refuses_without_a_display \
  "|neither WAYLAND_DISPLAY nor DISPLAY is set" \
  "DISPLAY=$missing|DISPLAY=$missing" \
  "WAYLAND_DISPLAY=gone XDG_RUNTIME_DIR=$scratch|WAYLAND_DISPLAY=gone"

# With a display: the failing build shows one progress line and names its
# log, which holds the whole output.
zq_start_xvfb "$scratch" || fail "Xvfb did not start"
display=$DISPLAY
run_demo DISPLAY="$display" -- --no-install --build "$scratch/build"
[ $status = 1 ] || fail "failed build: exit $status"
[ "$(grep -c "^demo: building in $scratch/build" <<<"$err")" = 1 ] ||
  fail "not one progress line: $err"
if grep -q "^\[ *[0-9]*%\]" <<<"$err$out"; then
  fail "build percentages reached the terminal: $err"
fi
log=$scratch/build/demo-build.log
grep -qF "the full build log is $log" <<<"$err" || fail "the log is not named: $err"
grep -q "error: the stand-in build fails here" "$log" || fail "the log lacks the output"
grep -q "error: the stand-in build fails here" <<<"$err" || fail "the error is not shown"
echo "demo ok"

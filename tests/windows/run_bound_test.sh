#!/usr/bin/env bash
# A Windows program that does not end is stopped by the Wine wrapper at its
# bound, with a line naming it, and leaves no process of its session behind.
#   run_bound_test.sh WRAPPER
# ZQ_WINEPREFIX names the prefix; the program runs in a copy of it.
set -euo pipefail
wrapper=$1
work=$(mktemp -d)
trap 'WINEPREFIX=$work/wine-headless timeout 30 /usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
# The wrapper makes the prefix when no test has yet; then it is copied.
"$wrapper" --headless cmd /c exit
cp -a "$ZQ_WINEPREFIX-headless" "$work/wine-headless"
touch "$work/wine-headless.lock"

bound=8
started=$SECONDS
status=0
ZQ_WINEPREFIX=$work/wine ZQ_WINE_RUN_SECONDS=$bound timeout 120 \
  "$wrapper" --headless cmd /c "ping -n 100 127.0.0.1 >nul" 2>"$work/err" || status=$?
took=$((SECONDS - started))
cat "$work/err" >&2
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
[ $status -eq 124 ] || fail "exit status $status, not 124 (timed out)"
[ $took -lt $((bound + 60)) ] || fail "ended after $took s, bound $bound s"
grep -q "cmd: no end within $bound s" "$work/err" || fail "no line naming the program"
# Processes of the session still running (not those already dead and
# waiting for their parent).
left=$(ps -eo stat=,args= | awk '$1 !~ /^Z/' | grep -F -e 'ping -n 100 127.0.0.1' -e "$work/wine" |
  grep -v -e grep -e "$0" || true)
[ -z "$left" ] || fail "a process of the session is left: $left"
# Its exit code still passes through when it ends by itself.
status=0
ZQ_WINEPREFIX=$work/wine "$wrapper" --headless cmd /c "exit 7" || status=$?
[ $status -eq 7 ] || fail "exit status $status of a program that ended with 7"
# A process of the session that outlives the program (here one it started,
# as Wine's services are when the program starts the session) holds what it
# inherited; the caller reading the program's output through a pipe still
# gets its end when the program ends, with all that it wrote.
output=$(ZQ_WINEPREFIX=$work/wine timeout 100 "$wrapper" --headless cmd /c \
  "start /b ping -n 90 127.0.0.1 & echo the program ended" | cat) || true
[[ $output == *"the program ended"* ]] || fail "the program's output is missing: $output"
# The output ended while the process the program left still ran.
ps -eo stat=,args= | awk '$1 !~ /^Z/' | grep -F -e '-n 90 127.0.0.1' | grep -vq grep ||
  fail "the caller's pipe was held until the process the program left had ended"
echo "ok: stopped after $took s (bound $bound s), exit codes pass through, the output ends with the program"

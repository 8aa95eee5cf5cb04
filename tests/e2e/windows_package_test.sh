#!/bin/bash
# What a player does with the Windows download: unpacks the 64-bit zip into
# a game folder that holds a zq.sav and a read-me of the game's own; the
# program must land beside zq.sav and the game's file stay as it was, and
# the zip's read-me must give the ranking page of the program's texts
# (http://RANKING_HOST/score/). Then runs zq-register.exe (under Wine),
# types a name and presses Enter; the project's own ranking service (nginx,
# the FastCGI responder and its store, on port 80 of the ranking host)
# stores the registration; Enter on "完了" ends the program with 0.
#
#   windows_package_test.sh ZIP BUILD_DIR WINE_RUN PREFIX RANKING_HOST
#
# Runs inside run_in_netns.sh (port 80 free, the ranking host on loopback).
# Every wait is bounded; everything started is stopped on the way out.
set -euo pipefail

zip=$1 build=$2 wine_run=$3 ranking_host=$5
export ZQ_WINEPREFIX=$4
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/scripts/lib.sh"
WAIT_SECONDS=${WAIT_SECONDS:-60}
title='^ZQ InternetRanking登録$'
name=zipplayer

work=$(mktemp -d /tmp/zq-package-XXXXXX)
chmod 755 "$work"
service="$work/service"
xvfb_pid='' program_pid=''
fail() {
  echo "windows_package_test: $*" >&2
  [ -f "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log" >&2
  exit 1
}
cleanup() {
  [ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null || true
  WINEPREFIX=$ZQ_WINEPREFIX timeout 30 /usr/lib/wine/wineserver -k 2>/dev/null || true
  ZQ_BUILD_DIR=$build "$top/server/zq-service.sh" stop --dir "$service" >/dev/null 2>&1 || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Polls COMMAND every 0.2 s until it succeeds or WAIT_SECONDS pass.
wait_for() {
  for _ in $(seq $((WAIT_SECONDS * 5))); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  return 1
}

# The game folder: the record file and the game's own read-me, then the
# download unpacked into it as it is.
game=$work/game
mkdir -p "$game"
"$build/server/zq-make-record-file" -o "$game/zq.sav" -r 1111,2222,3333 >/dev/null
printf 'The game\r\n' >"$game/readme.txt"
(cd "$game" && cmake -E tar xf "$zip")
[ -f "$game/zq-register.exe" ] || fail "zq-register.exe is not at the top of $zip: $(cd "$game" && find . -type f)"
[ "$(cat "$game/readme.txt")" = $'The game\r' ] || fail "the zip overwrote the game's readme.txt"
grep -qF "http://$ranking_host/score/" "$game/zq-register-readme.txt" ||
  fail "zq-register-readme.txt does not give http://$ranking_host/score/"
# A zip for a ranking server on the player's own machine is a test build:
# its name says "local-test" and its read-me says so before anything else.
notice="talks to a ranking server on the"
case "$ranking_host" in
localhost | 127.*)
  case "$(basename "$zip")" in
  *-local-test-*) ;;
  *) fail "$(basename "$zip") is built for $ranking_host but not named local-test" ;;
  esac
  head -n 6 "$game/zq-register-readme.txt" | grep -qF "$notice" ||
    fail "the read-me's first lines do not say that the zip is a test build"
  ;;
*)
  case "$(basename "$zip")" in
  *-local-test-*) fail "$(basename "$zip") names a real server but is named local-test" ;;
  esac
  ! grep -qF "$notice" "$game/zq-register-readme.txt" ||
    fail "the read-me of a zip for $ranking_host calls it a test build"
  ;;
esac
grep -q "Copyright (c) 2026 zq-register developers" "$game/zq-register-license.txt" ||
  fail "no licence (zq-register-license.txt) beside zq-register.exe in $zip"

ZQ_BUILD_DIR=$build "$top/server/zq-service.sh" start --port 80 --dir "$service" \
  >"$work/service.log" 2>&1 || { cat "$work/service.log" >&2; fail "the service did not start"; }

zq_start_xvfb "$work" -screen 0 800x600x24 || fail "Xvfb did not start"
xvfb_pid=$ZQ_XVFB_PID

(cd "$game" && LC_ALL=ja_JP.UTF-8 exec "$wine_run" ./zq-register.exe) >"$work/program.log" 2>&1 &
program_pid=$!
window=''
find_window() { window=$(xdotool search --onlyvisible --name "$title" | head -n1); [ -n "$window" ]; }
for _ in $(seq $((WAIT_SECONDS * 5))); do
  find_window 2>/dev/null && break
  sleep 0.2
done
[ -n "$window" ] || fail "no window"

xdotool windowfocus --sync "$window" type --delay 20 "$name"
xdotool key --window "$window" Return
registered() { ZQ_BUILD_DIR=$build "$top/server/zq-service.sh" admin --dir "$service" list | grep -q "$name"; }
wait_for registered || fail "the service never stored $name"

# "完了" ends the program; Enter may reach it before the finished dialog
# is up, so it is pressed until the program has ended.
for _ in $(seq "$WAIT_SECONDS"); do
  kill -0 "$program_pid" 2>/dev/null || break
  xdotool key --window "$window" Return 2>/dev/null || true
  sleep 1
done
kill -0 "$program_pid" 2>/dev/null && fail "Enter on the finished dialog did not end the program"
status=0
wait "$program_pid" || status=$?
program_pid=''
[ "$status" -eq 0 ] || fail "the program ended with $status"

size=$(stat -c %s "$game/zqhi.sav" 2>/dev/null || echo 0)
[ "$size" -eq 512 ] || fail "zqhi.sav is $size bytes, not 512"
[ "$(head -c ${#name} "$game/zqhi.sav")" = "$name" ] || fail "zqhi.sav does not hold $name"
echo "windows_package_test: $zip registered $name with the ranking service"

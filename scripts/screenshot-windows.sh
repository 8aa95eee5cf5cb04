#!/usr/bin/env bash
# Takes the pictures of the Windows program's dialog for the README: the
# x86-64 build under Wine on a virtual X server, in a game folder whose
# zqhi.sav holds "ゆうき" and "よろしく", with a Japanese and with an English
# system locale (ANSI code pages 932 and 1252) at 96 DPI, and with the
# Japanese locale at 144 DPI. The prefixes map no font: the dialog shows
# the font that the program itself chose from what the system has.
#
#   scripts/screenshot-windows.sh [PROGRAM.exe]
#
# PROGRAM.exe defaults to build-win64/src/zq-register.exe. Writes
# docs/dialog-windows.png (Japanese), docs/dialog-windows-en.png (English)
# and docs/dialog-windows-144dpi.png (Japanese, 144 DPI). Needs wine64,
# Xvfb, xdotool, xwd (x11-apps), netpbm and fonts-ipafont-gothic; the Wine
# prefixes are ZQ_WINEPREFIX and ZQ_WINEPREFIX-144dpi, by default in
# build-win64.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/lib.sh"
program=$(realpath "${1:-$top/build-win64/src/zq-register.exe}")
[ -f "$program" ] || { echo "screenshot-windows.sh: no program $program" >&2; exit 1; }
# A prefix of its own (made on first use), so that ending its wineserver
# touches no other Wine session.
prefix=${ZQ_WINEPREFIX:-$top/build-win64/wine-screenshots}
title='^ZQ InternetRanking登録$'
# Bounds every wait: the first start may make the Wine prefix.
WAIT_SECONDS=${WAIT_SECONDS:-120}

work=$(mktemp -d /tmp/zq-screenshot-XXXXXX)
xvfb_pid='' program_pid=''
cleanup() {
  [ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null || true
  for p in "$prefix" "$prefix-144dpi"; do
    WINEPREFIX=$p timeout 30 /usr/lib/wine/wineserver -k 2>/dev/null || true
  done
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of its own.
zq_start_xvfb "$work" -screen 0 800x600x24 || { echo "screenshot-windows.sh: no display" >&2; exit 1; }
xvfb_pid=$ZQ_XVFB_PID

# The window's picture, once two in a row are the same (it has painted).
capture() {
  local window=$1 out=$2 previous='' current
  for _ in $(seq 50); do
    sleep 0.2
    xwd -silent -id "$window" | xwdtopnm 2>/dev/null | pnmtopng >"$work/shot.png"
    current=$(md5sum <"$work/shot.png")
    if [ "$current" = "$previous" ]; then
      cp "$work/shot.png" "$out"
      return 0
    fi
    previous=$current
  done
  echo "screenshot-windows.sh: the window kept changing" >&2
  return 1
}

shoot() {
  local locale=$1 dpi=$2 out=$3 game="$work/game-$1-$2" window=''
  export ZQ_WINEPREFIX=$prefix ZQ_WINE_DPI=$dpi
  [ "$dpi" = 96 ] || ZQ_WINEPREFIX=$prefix-${dpi}dpi
  mkdir -p "$game"
  # "ゆうき" and "よろしく" in code page 932, each in a 256-byte field.
  {
    printf '\x82\xe4\x82\xa4\x82\xab'
    head -c 250 /dev/zero
    printf '\x82\xe6\x82\xeb\x82\xb5\x82\xad'
    head -c 248 /dev/zero
  } >"$game/zqhi.sav"
  (cd "$game" && LC_ALL=$locale exec "$top/scripts/wine-run.sh" "$program") \
    >"$work/program.log" 2>&1 &
  program_pid=$!
  for _ in $(seq $((WAIT_SECONDS * 5))); do
    window=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n1) || true
    [ -n "$window" ] && break
    sleep 0.2
  done
  [ -n "$window" ] || { echo "screenshot-windows.sh: no window in $locale" >&2; cat "$work/program.log" >&2; exit 1; }
  capture "$window" "$out"
  xdotool windowfocus --sync "$window" key Escape
  for _ in $(seq $((WAIT_SECONDS * 5))); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.2
  done
  kill "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=''
  WINEPREFIX=$ZQ_WINEPREFIX timeout 30 /usr/lib/wine/wineserver -k 2>/dev/null || true
  echo "$out"
}

mkdir -p "$top/docs"
shoot ja_JP.UTF-8 96 "$top/docs/dialog-windows.png"
shoot en_US.UTF-8 96 "$top/docs/dialog-windows-en.png"
shoot ja_JP.UTF-8 144 "$top/docs/dialog-windows-144dpi.png"

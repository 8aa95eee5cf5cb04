#!/bin/bash
# The launcher as the application menu starts it: zq-register-open with no
# file, on an Xvfb display, in a network namespace of its own
# (run_in_netns.sh) where the ranking service of this build runs on port 80
# of localhost, the ranking host of a test build.
#
# - Cancelling the folder chooser starts nothing and writes nothing.
# - A folder without zq.sav is refused with a message that says so; then
#   the game's folder is chosen and the player registers through the
#   dialog, which runs in that folder.
# - Started again, the launcher goes straight to the remembered folder.
# - With a file, the launcher asks nothing.
#
#   launcher_menu_test.sh BUILD_FOLDER
set -euo pipefail

build=$1
top=$(cd "$(dirname "$0")/../.." && pwd)
# A /tmp of this test's own (run_in_netns.sh gives it its mount namespace),
# with the checkout and the build still reachable when they live there.
source "$top/tests/peers/private_tmp.sh"
. "$top/scripts/lib.sh"
private_tmp "$top" "$build"
scratch=$(mktemp -d)
launcher_pid=
cleanup() {
  [ -z "$launcher_pid" ] || kill "$launcher_pid" 2>/dev/null || true
  ZQ_BUILD_DIR=$build "$top/server/zq-service.sh" stop --dir "$scratch/service" >/dev/null 2>&1 || true
  zq_stop_xvfb
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# (-noreset: the display stays up between one program and the next.)
zq_start_xvfb "$scratch" || fail "Xvfb did not start"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

ZQ_BUILD_DIR=$build "$top/server/zq-service.sh" start --port 80 --dir "$scratch/service" \
  >"$scratch/service.log" 2>&1 || { cat "$scratch/service.log" >&2; fail "the service did not start"; }
admin() { ZQ_BUILD_DIR=$build "$top/server/zq-service.sh" admin --dir "$scratch/service" "$@"; }

# ASCII: xdotool types other characters through a remapped key, which a
# busy machine can garble.
game="$scratch/game folder"
mkdir -p "$game" "$scratch/not the game"
"$build/server/zq-make-record-file" -o "$game/zq.sav" >/dev/null

launcher=$build/src/zq-register-open
start_launcher() { # [ARGUMENT]
  (cd "$HOME" && exec "$launcher" "$@") >"$scratch/launcher.out" 2>"$scratch/launcher.err" &
  launcher_pid=$!
}
# Waits up to 20 s for a visible window whose name matches; sets window.
wait_window() { # NAME_PATTERN
  window=
  for _ in $(seq 200); do
    window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1) || true
    [ -n "$window" ] && return 0
    sleep 0.1
  done
  fail "no window named $1; the launcher said: $(cat "$scratch/launcher.err")"
}
type_into() { # WINDOW TEXT
  xdotool windowfocus --sync "$1" type --delay 20 "$2"
}
key() { # WINDOW KEY
  xdotool windowfocus --sync "$1" key "$2"
}
# Presses KEY in WINDOW (named NAME_PATTERN) until that window is gone:
# a key can land while a busy program ignores it (or while the chooser's
# completion pops up), so it is pressed again every second, up to 20 s.
press_until_gone() { # WINDOW NAME_PATTERN KEY
  for _ in $(seq 20); do
    key "$1" "$3" 2>/dev/null || true
    for _ in $(seq 10); do
      xdotool search --onlyvisible --name "$2" 2>/dev/null | grep -qx "$1" || return 0
      sleep 0.1
    done
  done
  fail "the window $2 stayed after $3; the launcher said: $(cat "$scratch/launcher.err")"
}
wait_launcher() {
  local status=0
  for _ in $(seq 200); do
    kill -0 "$launcher_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$launcher_pid" 2>/dev/null && fail "the launcher did not end"
  wait "$launcher_pid" || status=$?
  launcher_pid=
  return $status
}
chooser="The game's folder"
dialog="ZQ InternetRanking登録"

# Cancelled: nothing runs, nothing is written.
start_launcher
wait_window "$chooser"
press_until_gone "$window" "$chooser" Escape
wait_launcher || fail "cancelling: the launcher failed: $(cat "$scratch/launcher.err")"
[ -z "$(find "$XDG_CONFIG_HOME" "$HOME" -type f 2>/dev/null)" ] ||
  fail "cancelling wrote: $(find "$XDG_CONFIG_HOME" "$HOME" -type f)"
[ -z "$(xdotool search --onlyvisible --name "$dialog" 2>/dev/null)" ] || fail "cancelling ran the tool"

# A folder without zq.sav, then the game's folder, then a registration.
start_launcher
wait_window "$chooser"
type_into "$window" "$scratch/not the game"
press_until_gone "$window" "$chooser" Return
wait_window "No zq.sav"
press_until_gone "$window" "No zq.sav" Return
grep -q "holds no zq.sav" "$scratch/launcher.err" || fail "the refusal was not said"
wait_window "$chooser"
type_into "$window" "$game"
press_until_gone "$window" "$chooser" Return
wait_window "$dialog"
[ "$(readlink "/proc/$(xdotool getwindowpid "$window")/cwd")" = "$game" ] ||
  fail "the tool does not run in the game's folder"
type_into "$window" "menu-player"
key "$window" Return
for _ in $(seq 100); do
  admin list 5 2>/dev/null | grep -q "menu-player" && break
  sleep 0.2
done
admin list 5 | grep -q "menu-player" || fail "the registration did not arrive"
# 完了 ends the dialog once the tool has taken the reply.
press_until_gone "$window" "$dialog" Return
wait_launcher || fail "the launcher failed: $(cat "$scratch/launcher.err")"
[ -f "$game/zqhi.sav" ] || fail "the tool wrote no zqhi.sav in the game's folder"
[ ! -e "$HOME/zqhi.sav" ] || fail "the tool wrote zqhi.sav in the home folder"
grep -qF "game_folder=$game" "$XDG_CONFIG_HOME/zq-register/zq-register-open.ini" ||
  fail "the folder is not remembered: $(cat "$XDG_CONFIG_HOME/zq-register/zq-register-open.ini")"

# Again: straight to the dialog, in the remembered folder.
start_launcher
wait_window "$dialog"
[ -z "$(xdotool search --onlyvisible --name "$chooser" 2>/dev/null)" ] || fail "it asked again"
[ "$(readlink "/proc/$(xdotool getwindowpid "$window")/cwd")" = "$game" ] ||
  fail "the second start does not run in the game's folder"
press_until_gone "$window" "$dialog" Escape
wait_launcher || fail "the second start failed"

# With a file: its folder, no question, and the remembered folder stays.
other="$scratch/other game"
mkdir -p "$other"
cp "$game/zq.sav" "$other/"
start_launcher "$other/zq.sav"
wait_window "$dialog"
[ "$(readlink "/proc/$(xdotool getwindowpid "$window")/cwd")" = "$other" ] ||
  fail "with a file the tool does not run in its folder"
press_until_gone "$window" "$dialog" Escape
wait_launcher || fail "with a file the launcher failed"
grep -qF "game_folder=$game" "$XDG_CONFIG_HOME/zq-register/zq-register-open.ini" ||
  fail "opening a file changed the remembered folder"
echo "launcher from the menu ok"

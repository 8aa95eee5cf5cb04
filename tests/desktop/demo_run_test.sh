#!/bin/bash
# The demo run to its end, as server/demo.sh is typed, in a network
# namespace of its own (run_in_netns.sh) so that its service may take
# port 80. The build is a stand-in cmake that links the programs of this
# build into the demo's build folder, so nothing is built twice.
#
#   demo_run_test.sh DEMO_SCRIPT BUILD_FOLDER CASE
#
# CASE:
#   virtual-display  on an Xvfb display the demo says that the dialog would
#                    be invisible, opens no dialog, checks the service and
#                    stops it; it never waits for a dialog that nobody sees.
#                    (And --port or --build without a value is named.)
#   dialog           on a display it takes on trust, the demo runs the tool
#                    (a stub here) with the service's port and names the
#                    buttons by their captions
#   port-80-as-user  a user other than root with a copy of nginx that may
#                    listen on port 80: the service is on port 80, the
#                    address that the dialog names
set -euo pipefail

demo=$1
real_build=$2
# A /tmp of this test's own (run_in_netns.sh gives it its mount namespace),
# with the checkout and the build still reachable when they live there.
source "$(dirname "$0")/../peers/private_tmp.sh"
. "$(dirname "$0")/../../scripts/lib.sh"
private_tmp "$(dirname "$demo")/.." "$real_build"
case_name=$3
scratch=$(mktemp -d)
chmod 755 "$scratch"
cleanup() {
  if [ -d "$scratch/service" ]; then
    ZQ_BUILD_DIR=$scratch/build "$(dirname "$demo")/zq-service.sh" stop --dir "$scratch/service" \
      >/dev/null 2>&1 || true
  fi
  zq_stop_xvfb
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$scratch/err" ] && sed 's/^/  demo: /' "$scratch/err" >&2
  exit 1
}

# The user the demo runs as.
user=root
[ "$case_name" = port-80-as-user ] && user=nobody
as_user() { if [ "$user" = root ]; then "$@"; else runuser -u "$user" -- "$@"; fi; }
# That user reaches the checkout and the build through folders of this
# test's own /tmp, wherever they live (a clone in root's home, or in a
# folder that only its owner may enter).
if [ "$user" != root ] && grep -q run_in_netns /proc/1/cmdline 2>/dev/null && [ "$(id -u)" = 0 ]; then
  checkout=$(realpath "$(dirname "$demo")/..")
  mkdir -p -m 755 /tmp/zq-checkout /tmp/zq-build
  mount --bind "$checkout" /tmp/zq-checkout
  mount --bind "$real_build" /tmp/zq-build
  demo=/tmp/zq-checkout/server/demo.sh
  real_build=/tmp/zq-build
fi

# A cmake that links this build's programs into the demo's build folder.
mkdir -p "$scratch/bin" "$scratch/home"
cat >"$scratch/bin/cmake" <<STUB
#!/bin/bash
case "\$*" in
  *--build*)
    mkdir -p "$scratch/build/src" "$scratch/build/server"
    ln -sf "\${ZQ_TEST_TOOL:-$real_build/src/zq-register}" "$scratch/build/src/zq-register"
    for program in zq-rankd zq-admin zq-make-record-file; do
      ln -sf "$real_build/server/\$program" "$scratch/build/server/\$program"
    done
    echo "[ 50%] Building CXX object src/a.o"
    echo "[100%] Built target zq_demo" ;;
  *) echo "-- Configuring done" ;;
esac
STUB
# The tool's stand-in notes where it ran and with what.
cat >"$scratch/bin/zq-register-stub" <<STUB
#!/bin/sh
{ pwd; echo "\$*"; } >"$scratch/tool-ran"
STUB
chmod 755 "$scratch/bin"/*
chown -R "$user:" "$scratch"

# Runs the demo with a bounded time; sets status and err.
run_demo() {
  status=0
  as_user env -u WAYLAND_DISPLAY HOME="$scratch/home" PATH="$scratch/bin:$PATH" \
    ZQ_SERVICE_DIR="$scratch/service" "$@" timeout 120 "$demo" --no-install \
    --build "$scratch/build" >"$scratch/out" 2>"$scratch/err" </dev/null || status=$?
  err=$(cat "$scratch/err")
  [ $status != 124 ] || fail "the demo did not end within 120 s"
}

start_xvfb() {
  zq_start_xvfb "$scratch" --run-as as_user || fail "Xvfb did not start"
  display=$DISPLAY
}

service_state() {
  ZQ_BUILD_DIR=$scratch/build "$(dirname "$demo")/zq-service.sh" status --dir "$scratch/service" 2>&1 || true
}

case "$case_name" in
virtual-display)
  # An option without its value is named, before anything else happens.
  for option in --port --build; do
    status=0
    "$demo" "$option" >"$scratch/out" 2>"$scratch/err" </dev/null || status=$?
    [ $status = 2 ] || fail "$option without a value: exit $status"
    grep -q "^demo: $option needs a value" "$scratch/err" || fail "$option without a value said: $(cat "$scratch/err")"
  done

  start_xvfb
  run_demo DISPLAY="$display"
  [ $status = 0 ] || fail "exit $status"
  grep -q "is a virtual display (Xvfb)" <<<"$err" || fail "did not say the display is virtual"
  grep -q "the dialog would be invisible there" <<<"$err" || fail "did not say the dialog is invisible"
  grep -q "the service answers" <<<"$err" || fail "did not check the service"
  grep -q "^not running" <<<"$(service_state)" || fail "the service was left running: $(service_state)"
  ;;
dialog)
  run_demo DISPLAY=localhost:0 ZQ_TEST_TOOL="$scratch/bin/zq-register-stub"
  [ $status = 0 ] || fail "exit $status"
  { read -r ran_in; read -r arguments; } <"$scratch/tool-ran" || fail "the tool did not run"
  [ "$ran_in" = "$scratch/build/demo" ] || fail "the tool ran in $ran_in"
  [ "$arguments" = "-p $(cat "$scratch/service/run/port")" ] || fail "the tool's arguments: $arguments"
  grep -q "press 送信; when it has sent, press 完了" <<<"$err" || fail "the buttons are not named by their captions"
  grep -q "^running on port" <<<"$(service_state)" || fail "the service stopped: $(service_state)"
  ;;
port-80-as-user)
  lowest=$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start)
  [ "$lowest" -gt 80 ] || { echo "SKIPPED: any user may listen on port 80 here"; exit 0; }
  if (exec 3<>/dev/tcp/127.0.0.1/80) 2>/dev/null; then
    echo "SKIPPED: port 80 is taken (no network namespace of its own)"
    exit 0
  fi
  # The copy that the demo makes with sudo setcap, made here beforehand.
  mkdir -p "$scratch/build/nginx-port-80"
  cp "$(PATH=$PATH:/usr/sbin command -v nginx)" "$scratch/build/nginx-port-80/nginx"
  # (chown drops a file's capabilities, so it comes first.)
  chown -R "$user:" "$scratch/build"
  /usr/sbin/setcap cap_net_bind_service=+ep "$scratch/build/nginx-port-80/nginx"
  start_xvfb
  run_demo DISPLAY="$display"
  [ $status = 0 ] || fail "exit $status"
  grep -q "registrations are open at http://localhost/score/$" <<<"$err" ||
    fail "the service is not at the dialog's address"
  ;;
*)
  echo "usage: demo_run_test.sh DEMO BUILD virtual-display|dialog|port-80-as-user" >&2
  exit 2 ;;
esac
echo "demo $case_name ok"

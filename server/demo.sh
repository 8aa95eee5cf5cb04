#!/bin/bash
# The whole thing on one machine: installs what the project needs, builds
# it, starts the ranking service on loopback, puts a sample record file in a
# demo folder and opens the registration dialog there, pointed at the
# service. After a registration the ranking page shows the new entry.
#
#   server/demo.sh [--port N] [--build DIR] [--no-install] [--help]
#
# --port     the service's port on 127.0.0.1 (or ZQ_PORT). By default port
#            80, the address that the dialog names (http://localhost/score/),
#            when it is free. A user other than root may not listen there:
#            the demo then gives a copy of nginx in the build folder the
#            capability to (sudo setcap cap_net_bind_service). When port 80
#            is taken or that fails, 8080, and the script says so and prints
#            the page's real address
# --build    the build folder (default <repository>/build-demo, apart from
#            the build/ of a hand build)
# --no-install  skip apt-get (for machines that have everything)
# --help     print this and exit
#
# It needs a desktop session (X11 or Wayland) to show the dialog on, and
# checks for one before anything else. On a virtual display (Xvfb, or a
# headless Wayland compositor) nobody could see or press the dialog: the
# demo then builds, starts the service and checks that it answers, does not
# open the dialog, and stops the service when it ends. The build's full
# output goes to <build>/demo-build.log.
#
# The service keeps running afterwards; stop it with
#   server/zq-service.sh stop
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repository=$(cd "$here/.." && pwd)
. "$repository/scripts/lib.sh"

# The comment block at the top of this file.
usage() { zq_usage "$0"; }

# Prints why no display can be reached and fails, or succeeds quietly.
find_display_problem() {
  if [ -n "${WAYLAND_DISPLAY-}" ]; then
    local socket=$WAYLAND_DISPLAY
    [ "${socket#/}" != "$socket" ] || socket=${XDG_RUNTIME_DIR-}/$socket
    [ -S "$socket" ] && return 0
    [ -z "${DISPLAY-}" ] && { echo "no Wayland display at $socket (WAYLAND_DISPLAY=$WAYLAND_DISPLAY)"; return 1; }
  fi
  if [ -n "${DISPLAY-}" ]; then
    # A local display :N has its socket in /tmp/.X11-unix; others are
    # taken on trust.
    local number=${DISPLAY#*:}
    number=${number%%.*}
    if [ "${DISPLAY%%:*}" = "" ] && [ ! -S "/tmp/.X11-unix/X$number" ]; then
      echo "no X display at DISPLAY=$DISPLAY"
      return 1
    fi
    return 0
  fi
  echo "no display: neither WAYLAND_DISPLAY nor DISPLAY is set"
  return 1
}

# Prints what serves the display when it is a virtual one that nobody can
# look at (Xvfb, or a Wayland compositor with its headless back end), or
# fails. The display's server is the process listening on its socket.
find_virtual_display() {
  local socket listener pid command_line
  if [ -n "${WAYLAND_DISPLAY-}" ]; then
    socket=$WAYLAND_DISPLAY
    [ "${socket#/}" != "$socket" ] || socket=${XDG_RUNTIME_DIR-}/$socket
  else
    local number=${DISPLAY#*:}
    [ "${DISPLAY%%:*}" = "" ] || return 1
    socket=/tmp/.X11-unix/X${number%%.*}
  fi
  listener=$(ss -xlpn 2>/dev/null | grep -F "$socket " | head -n1) || true
  pid=$(sed -n 's/.*pid=\([0-9]*\).*/\1/p' <<<"$listener")
  [ -n "$pid" ] || return 1
  command_line=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || return 1
  case "$(cat "/proc/$pid/comm" 2>/dev/null)" in
    Xvfb) echo "Xvfb"; return 0 ;;
  esac
  if [[ $command_line == *headless* ]]; then
    echo "${command_line%% *} (headless)"
    return 0
  fi
  return 1
}

# Reads a build's output and shows it as one line of progress that ends
# with "done"; on a terminal the line is rewritten in place. Fails when the
# build failed (the status comes from the pipeline).
show_progress() {
  local title=$1 percent="" line
  if [ -t 2 ]; then
    printf 'demo: %s ...' "$title" >&2
    while IFS= read -r line; do
      if [[ $line =~ ^\[\ *([0-9]+)%\] ]] && [ "${BASH_REMATCH[1]}" -gt "${percent:--1}" ]; then
        percent=${BASH_REMATCH[1]}
        printf '\rdemo: %s ... %s%%' "$title" "$percent" >&2
      fi
    done
    printf '\n' >&2
  else
    echo "demo: $title ..." >&2
    cat >/dev/null
  fi
}

port=${ZQ_PORT:-auto}
build=$repository/build-demo
install=1
while [ $# -gt 0 ]; do
  case "$1" in
    --port | --build)
      if [ $# -lt 2 ] || [ -z "$2" ]; then
        echo "demo: $1 needs a value, for example $1 $([ "$1" = --port ] && echo 8080 || echo "$repository/build-demo")" >&2
        exit 2
      fi
      if [ "$1" = --port ]; then port=$2; else build=$2; fi
      shift 2 ;;
    --no-install) install=0; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "demo: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done
say() { echo "demo: $*" >&2; }

# The dialog needs a display; say what to do before installing or building.
if ! display_problem=$(find_display_problem); then
  say "$display_problem"
  say "the registration dialog needs a desktop session to show on. Run this"
  say "from a terminal inside your desktop (X11 or Wayland), or log in with"
  say "'ssh -X' from one. On a virtual display (xvfb-run -a $0) it builds and"
  say "checks the service but cannot show you the dialog."
  exit 1
fi
virtual_display=""
if virtual_display=$(find_virtual_display); then
  say "${DISPLAY:+DISPLAY=$DISPLAY}${WAYLAND_DISPLAY:+WAYLAND_DISPLAY=$WAYLAND_DISPLAY} is a virtual display ($virtual_display):"
  say "the dialog would be invisible there, and nobody could press it. This run builds,"
  say "starts the service, checks that it answers and stops it again; it does not open"
  say "the dialog. Run the demo in a desktop session to register through the dialog."
fi

# Debian packages: the build (with MinGW-w64's windres and its preprocessor,
# which compile the resource script), the tests' peers, the service and the
# dialog's toolkit and Japanese font.
# setcap (libcap2-bin) lets the service's nginx listen on port 80 for a user
# other than root; ss (iproute2) finds what serves the display; curl asks
# the service for its marker when the dialog cannot be shown.
packages=(cmake g++ pkg-config libgtest-dev libsqlite3-dev libpq-dev libfcgi-dev
  binutils-mingw-w64-x86-64 gcc-mingw-w64-x86-64-win32
  qt6-base-dev qt6-wayland fonts-ipafont-gothic nginx-light spawn-fcgi tinyproxy
  libcap2-bin iproute2 curl)
if [ $install = 1 ]; then
  missing=$(zq_missing_packages "${packages[@]}")
  if [ -n "$missing" ]; then
    zq_install_packages "${packages[@]}"
    # Installing nginx starts the system's web server on port 80 as a side
    # effect; the demo's own service wants that port, so the server that
    # this run installed is stopped again (it stays installed).
    if grep -qx nginx-light <<<"$missing"; then
      sudo=""
      [ "$(id -u)" = 0 ] || sudo=sudo
      ($sudo systemctl stop nginx || $sudo service nginx stop) >/dev/null 2>&1 || true
    fi
  fi
fi

mkdir -p "$build"
build_log=$build/demo-build.log
jobs=$(nproc 2>/dev/null || echo 2)
# The demo's configuration (CMakePresets.json), in the build folder asked
# for; only what the demo runs (zq_demo: the program and the service's three
# programs). One line of progress; the whole output goes to the log.
if ! { cmake -S "$repository" --preset demo -B "$build" &&
  cmake --build "$build" -j"$jobs" --target zq_demo; } 2>&1 | tee "$build_log" |
  show_progress "building in $build"; then
  say "the build failed; its last lines:"
  tail -n 15 "$build_log" | sed 's/^/  /' >&2
  say "the full build log is $build_log"
  exit 1
fi

service_dir=${ZQ_SERVICE_DIR:-${XDG_STATE_HOME:-$HOME/.local/state}/zq-service}
service() { ZQ_BUILD_DIR=$build "$here/zq-service.sh" "$@" --dir "$service_dir"; }

# Port 80 is what the dialog names. A user other than root may not listen
# there; a copy of nginx that has the capability to may. The copy sits in
# the build folder and only this user's demo runs it.
export PATH=$PATH:/usr/sbin:/sbin
lowest_port=$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)
if [ "$port" = auto ] && [ "$(id -u)" != 0 ] && [ "$lowest_port" -gt 80 ] &&
  ! (exec 3<>/dev/tcp/127.0.0.1/80) 2>/dev/null && command -v nginx >/dev/null; then
  capable=$build/nginx-port-80/nginx
  if ! getcap "$capable" 2>/dev/null | grep -q cap_net_bind_service; then
    say "port 80 needs a privilege that $(id -un) lacks: giving a copy of nginx,"
    say "$capable, the capability to listen there (sudo setcap cap_net_bind_service=+ep)"
    mkdir -p "$(dirname "$capable")"
    cp "$(command -v nginx)" "$capable"
    sudo setcap cap_net_bind_service=+ep "$capable" ||
      say "setcap failed: the service goes on another port"
  fi
  if getcap "$capable" 2>/dev/null | grep -q cap_net_bind_service; then
    if PATH=$(dirname "$capable"):$PATH service start --port 80; then
      started=1
    else
      say "nginx with the capability could not listen on port 80 (a file system"
      say "mounted nosuid ignores capabilities): the service goes on another port"
    fi
  fi
fi
if [ -z "${started-}" ]; then
  service start --port "$port"
fi
port=$(cat "$service_dir/run/port")
if [ -n "$virtual_display" ]; then
  trap 'service stop' EXIT
fi

demo=$build/demo
mkdir -p "$demo"
if [ ! -e "$demo/zq.sav" ]; then
  "$build/server/zq-make-record-file" -o "$demo/zq.sav"
  say "made a sample record file $demo/zq.sav"
fi

page=$(zq_page_address "$port")
if [ "$port" != 80 ]; then
  say "the service is on port $port, not 80: the dialog's link ($(zq_page_address 80))"
  say "does not reach it; the ranking page is at $page"
fi
tool=$build/src/zq-register
if [ ! -x "$tool" ]; then
  say "$tool is not built; the service is running without it"
  say "ranking page: $page"
  exit 1
fi
if [ -n "$virtual_display" ]; then
  marker=$(curl -s --max-time 10 "http://127.0.0.1:$port/score/zq.txt" || true)
  if [ "$marker" != "*zq*00" ]; then
    say "the service does not answer as it should on port $port (it said: ${marker:-nothing})"
    exit 1
  fi
  say "the service answers: registrations are open at $page"
  say "stopping the service, as this run opened no dialog"
  exit 0
fi
# The buttons' captions, as the dialog shows them.
script=$repository/src/res/zq_register.rc
send_caption=$(sed -n 's/^ *DEFPUSHBUTTON "\([^"]*\)", IDOK.*/\1/p' "$script")
finish_caption=$(sed -n 's/^ *IDS_FINISH_BUTTON "\([^"]*\)".*/\1/p' "$script")
say "opening the registration dialog in $demo (zq-register -p $port)"
say "type a name of 2 to 15 bytes and press $send_caption; when it has sent, press $finish_caption"
(cd "$demo" && "$tool" -p "$port")
service status || true
say "ranking page: $page"
say "stop the service with: $here/zq-service.sh stop"

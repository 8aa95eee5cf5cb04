#!/bin/bash
# The whole thing on one machine: installs what the project needs, builds
# it, starts the ranking service on loopback, puts a sample record file in a
# demo folder and opens the registration dialog there, pointed at the
# service. After a registration the ranking page shows the new entry.
#
#   server/demo.sh [--port N] [--build DIR] [--no-install]
#
# --port     the service's port on 127.0.0.1 (or ZQ_PORT). By default port
#            80, the address that the dialog names (http://localhost/score/),
#            when it is free and this user may listen there; else 8080, and
#            the script says so and prints the page's real address
# --build    the build folder (default <repository>/build)
# --no-install  skip apt-get (for machines that have everything)
#
# The service keeps running afterwards; stop it with
#   server/zq-service.sh stop
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repository=$(cd "$here/.." && pwd)
port=${ZQ_PORT:-auto}
build=$repository/build
install=1
while [ $# -gt 0 ]; do
  case "$1" in
    --port) port=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --no-install) install=0; shift ;;
    *) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
say() { echo "demo: $*" >&2; }

# Debian packages: the build, the tests' peers, the service and the
# dialog's toolkit and Japanese font.
packages=(cmake g++ pkg-config libgtest-dev libsqlite3-dev libpq-dev libfcgi-dev
  qt6-base-dev fonts-ipafont-gothic nginx-light spawn-fcgi tinyproxy)
if [ $install = 1 ]; then
  missing=()
  for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" = 0 ] || sudo=sudo
    say "installing ${missing[*]}"
    $sudo apt-get update
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
    # Installing nginx starts the system's web server on port 80 as a side
    # effect; the demo's own service wants that port, so the server that
    # this run installed is stopped again (it stays installed).
    if [[ " ${missing[*]} " == *" nginx-light "* ]]; then
      ($sudo systemctl stop nginx || $sudo service nginx stop) >/dev/null 2>&1 || true
    fi
  fi
fi

say "building in $build"
cmake -S "$repository" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
jobs=$(nproc 2>/dev/null || echo 2)
# Only what the demo runs: the program and the service's three programs.
cmake --build "$build" -j"$jobs" --target zq-register zq_rankd zq_admin make_record_file

service_dir=${ZQ_SERVICE_DIR:-${XDG_STATE_HOME:-$HOME/.local/state}/zq-service}
ZQ_BUILD_DIR=$build "$here/zq-service.sh" start --port "$port" --dir "$service_dir"
port=$(cat "$service_dir/run/port")

demo=$build/demo
mkdir -p "$demo"
if [ ! -e "$demo/zq.sav" ]; then
  "$build/server/zq-make-record-file" -o "$demo/zq.sav"
  say "made a sample record file $demo/zq.sav"
fi

page="http://localhost:$port/score/"
if [ "$port" = 80 ]; then
  page="http://localhost/score/"
else
  say "the service is on port $port, not 80: the dialog's link (http://localhost/score/)"
  say "does not reach it; the ranking page is at $page"
fi
tool=$build/src/zq-register
if [ ! -x "$tool" ]; then
  say "$tool is not built; the service is running without it"
  say "ranking page: $page"
  exit 1
fi
say "opening the registration dialog in $demo (zq-register -p $port)"
say "type a name of 2 to 15 bytes and send; then press the finished button"
(cd "$demo" && "$tool" -p "$port")
ZQ_BUILD_DIR=$build "$here/zq-service.sh" status || true
say "ranking page: $page"
say "stop the service with: $here/zq-service.sh stop"

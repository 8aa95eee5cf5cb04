#!/bin/bash
# Starts and stops the reference ranking service on loopback, for one user:
# nginx with a configuration of its own, the FastCGI responder zq-rankd
# (started by spawn-fcgi) and the store. Nothing outside the service folder
# is written, and nothing listens beyond 127.0.0.1.
#
#   zq-service.sh start [--port N|auto] [--dir DIR] [--store LOCATION]
#                       [--read-store LOCATION] [--closed]
#   zq-service.sh stop [--dir DIR]
#   zq-service.sh status [--dir DIR]
#   zq-service.sh admin [--dir DIR] COMMAND...   (zq-admin with this service's folders)
#
# Settings, from the options or the environment:
#   ZQ_PORT          TCP port on 127.0.0.1 (default 8080); "auto" takes 80
#                    when it is free and this user may listen there, else 8080
#   ZQ_SERVICE_DIR   the service folder (default ${XDG_STATE_HOME:-~/.local/state}/zq-service)
#   ZQ_STORE         the store: "" for data/zq.sqlite in the service folder,
#                    or a PostgreSQL connection string; status and admin use
#                    the one that start was given
#   ZQ_STORE_READ    where zq-rankd reads the pages from, when not the store:
#                    a PostgreSQL standby of it
#   ZQ_BUILD_DIR     where the project was built (default <repository>/build);
#                    ZQ_RANKD and ZQ_ADMIN name the two programs directly
#   ZQ_WORKERS       how many requests zq-rankd serves at once (default 32)
#   ZQ_SERVICE_USER  started as root, nginx's workers, zq-rankd and zq-admin
#                    run as this account (default zq-ranking, made when
#                    missing), which must be able to reach the folder; else
#                    they stay root and start says why
#
# The service folder (its path may hold spaces, not ", \ or $):
#   conf/nginx.conf  tmp/
#   run/             pid files, the port, the responder's socket and
#                    nginx's page cache: a link to a folder in /run (root)
#                    or $XDG_RUNTIME_DIR
#   logs/            nginx's logs and zq-rankd.log
#   bin/             started as root, the copies of the programs it runs
#   data/            the SQLite store and the pages' temporary copies
#   www/score/       the page, ranking.json and the marker
# Started as root, only data/ and www/score/ (and zq-rankd.log) are the
# service account's; everything that root writes is in folders that only
# root can change.

# The service's processes are found by what they are (nginx or zq-rankd) and
# by the log files of this folder that they hold open, never by a pid file
# alone: a pid file left by a crash may name anyone's process by now.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../scripts/lib.sh"
command=${1:-}
[ $# -gt 0 ] && shift

port=${ZQ_PORT:-8080}
dir=${ZQ_SERVICE_DIR:-${XDG_STATE_HOME:-$HOME/.local/state}/zq-service}
build=${ZQ_BUILD_DIR:-$here/../build}
workers=${ZQ_WORKERS:-32}
store=${ZQ_STORE:-}
read_store=${ZQ_STORE_READ:-}
open_marker=1
admin_args=()

say() { echo "zq-service: $*" >&2; }
usage() { zq_usage "$0"; }
case "$command" in
  --help | -h | help) usage; exit 0 ;;
esac

while [ $# -gt 0 ]; do
  case "$1" in
    --port | --dir | --store | --read-store)
      if [ $# -lt 2 ]; then
        say "$1 needs a value"
        usage >&2
        exit 2
      fi
      case "$1" in
        --port) port=$2 ;;
        --dir) dir=$2 ;;
        --store) store=$2 ;;
        --read-store) read_store=$2 ;;
      esac
      shift 2 ;;
    --closed) open_marker=0; shift ;;
    --help | -h) usage; exit 0 ;;
    *) admin_args+=("$1"); shift ;;
  esac
done
# The port goes into nginx's configuration: a number from 1 to 65535, or auto.
case "$port" in
  auto) ;;
  '' | *[!0-9]* | 0*) say "the port must be a number from 1 to 65535, or auto, not \"$port\""; exit 2 ;;
  *) if [ "${#port}" -gt 5 ] || [ "$port" -gt 65535 ]; then
       say "the port must be a number from 1 to 65535, or auto, not \"$port\""
       exit 2
     fi ;;
esac
# The folder's path is written into nginx's configuration inside double
# quotes, where nginx has no escape for these: " ends the string, \ escapes,
# and $ starts a variable. Such a path is refused rather than misread.
case "$dir" in
  *'"'* | *'\'* | *'$'* | *$'\n'*)
    say "the service folder's path must not hold \", \\, \$ or a line break (nginx would misread it): $dir"
    exit 2 ;;
esac
mkdir -p "$dir"
dir=$(cd "$dir" && pwd -P)
# The store that start was given is kept for status and admin (mode 0600:
# a connection string may hold a password).
store_file=$dir/conf/store
if [ -z "$store" ] && [ "$command" != start ] && [ -s "$store_file" ]; then
  store=$(cat "$store_file")
fi
rankd=${ZQ_RANKD:-$build/server/zq-rankd}
admin=${ZQ_ADMIN:-$build/server/zq-admin}
export PATH=$PATH:/usr/sbin:/usr/bin


# The service's own processes: nginx or zq-rankd processes that have a file
# in this folder's logs/ open (nginx's master and workers hold the error
# log, zq-rankd its own log).
service_pids() {
  local link p exe
  # find reads the links itself: one process, not one per descriptor.
  { find /proc/[0-9]*/fd -maxdepth 1 -lname "$dir/logs/*" 2>/dev/null || true; } |
    while IFS= read -r link; do
      p=${link#/proc/}
      p=${p%%/*}
      exe=$(readlink "/proc/$p/exe" 2>/dev/null) || continue
      case "${exe##*/}" in
        nginx | zq-rankd | "zq-rankd (deleted)") echo "$p" ;;
      esac
    done | sort -un
}

# The pid in a pid file when it names one of the service's own processes.
own_pid() {
  local pid
  [ -s "$1" ] || return 1
  pid=$(cat "$1" 2>/dev/null) || return 1
  case "$pid" in '' | *[!0-9]*) return 1 ;; esac
  local own
  own=$(service_pids)
  grep -qx "$pid" <<<"$own" && echo "$pid"
}

# Waits up to 10 seconds for a command to succeed.
wait_for() {
  for _ in $(seq 100); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

port_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Started as root, the service's processes run as this account (set by
# choose_user); "" for the caller. The FastCGI socket belongs to a group of
# its own, which only nginx's workers have.
run_as=""
web_group=zq-ranking-web

is_root() { [ "$(id -u)" = 0 ]; }

# zq-admin runs as the account that owns the store's folder, however the
# service was started (as the account, or as root when it fell back), with
# the copy of the program that start installed for that account.
run_admin() {
  local as=() program=$admin owner
  if is_root && owner=$(stat -c %U "$dir/data" 2>/dev/null) && [ "$owner" != root ]; then
    as=(runuser -u "$owner" --)
    [ -x "$dir/bin/zq-admin" ] && program=$dir/bin/zq-admin
  fi
  "${as[@]}" env ZQ_DATA_DIR="$dir/data" ZQ_SCORE_DIR="$dir/www/score" ZQ_STORE="$store" \
    "$program" "$@"
}

# Makes the service's account (and the socket's group) when it is missing.
# Two starts at once may both try: the one that loses finds it made.
make_account() {
  local user=$1
  getent group "$web_group" >/dev/null || groupadd --system "$web_group" 2>/dev/null ||
    getent group "$web_group" >/dev/null || { say "cannot make the group $web_group"; return 1; }
  id "$user" >/dev/null 2>&1 && return 0
  useradd --system --no-create-home --shell /usr/sbin/nologin "$user" 2>/dev/null ||
    id "$user" >/dev/null 2>&1 || { say "cannot make the account $user"; return 1; }
  say "made the system account $user"
}

# The folder and every folder above it that the account could change
# (its own, or writable by it without the sticky bit): root must not write
# below any of them.
changeable_by() { # USER PATH
  runuser -u "$1" -- bash -c '
    p=$1
    while :; do
      if [ -O "$p" ] || { [ -w "$p" ] && [ ! -k "$p" ]; }; then echo "$p"; fi
      [ "$p" = / ] && break
      p=$(dirname "$p")
    done' - "$2"
}

# Root hands the work to ZQ_SERVICE_USER (default zq-ranking, made when
# missing) when that account can reach the folder (a folder under /root,
# say, it cannot).
choose_user() {
  run_as=""
  is_root || return 0
  local user=${ZQ_SERVICE_USER:-zq-ranking}
  if [ -z "${ZQ_SERVICE_USER:-}" ]; then
    make_account "$user" || { say "running as root"; return 0; }
  else
    getent group "$web_group" >/dev/null || groupadd --system "$web_group" 2>/dev/null || true
  fi
  id "$user" >/dev/null 2>&1 || { say "there is no user $user: running as root"; return 0; }
  if ! runuser -u "$user" -- test -x "$dir"; then
    say "$user cannot reach $dir: running as root (choose a folder such as /var/lib/zq-service)"
    return 0
  fi
  local open
  open=$(changeable_by "$user" "$dir")
  if [ -n "$open" ]; then
    say "$user can change $(head -1 <<<"$open"), where root writes the service's files; choose a folder that only root can change"
    exit 1
  fi
  run_as=$user
}

# A folder that only root may change: made, or taken back from an earlier
# layout in which the service's account owned it. Taking it back first
# makes it root's, so that nothing can be added meanwhile, then drops what
# an account could have planted (links, anything but plain files).
root_folder() { # PATH MODE [GROUP]
  local f=$1
  mkdir -p "$f"
  if [ "$(stat -c '%u %g %a' "$f")" != "0 $(getent group "${3:-root}" | cut -d: -f3) $2" ]; then
    chown -h "root:${3:-root}" "$f"
    chmod "$2" "$f"
    find "$f" -mindepth 1 -maxdepth 1 ! -type d ! \( -type f -links 1 \) -delete
    find "$f" -mindepth 1 -maxdepth 1 -type f ! -user root -exec chown -h root: {} +
  fi
}

# A folder of the service's account. One of another owner (root's, after a
# start that fell back, or an earlier account's) is first made root's alone,
# then given over with everything in it (chown -R follows no link).
account_folder() { # PATH MODE
  local f=$1
  mkdir -p "$f"
  if [ "$(stat -c %U "$f")" != "$run_as" ]; then
    chown -h root:root "$f"
    chmod 700 "$f"
    chown -R "$run_as:$(id -gn "$run_as")" "$f"
  fi
  chmod "$2" "$f"
}

# Started as root with an account: the programs are copied to bin/, which
# only root can change and the account can reach (the build folder may be
# private). Nothing is written when the copies are current.
install_programs() {
  local program name
  root_folder "$dir/bin" 755
  for program in "$rankd" "$admin"; do
    name=${program##*/}
    if ! cmp -s "$program" "$dir/bin/$name"; then
      install -m 755 "$program" "$dir/bin/$name.new" && mv -f "$dir/bin/$name.new" "$dir/bin/$name" ||
        { say "cannot copy $program to $dir/bin"; exit 1; }
    fi
  done
  rankd=$dir/bin/zq-rankd
  admin=$dir/bin/zq-admin
}

# Pid files, the port, the socket and nginx's page cache live in a memory
# file system (/run for root, $XDG_RUNTIME_DIR for a user who has one), in
# a folder of this service's own that run/ links to: they need no room on
# the service's disk, so that a start on a full disk can write them and
# nginx can still keep (and so serve) the pages that zq-rankd makes, and a
# reboot clears them. Without either, run/ is a plain folder.
runtime_folder() {
  local base
  if is_root; then
    base=/run/zq-service
  elif [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -d "$XDG_RUNTIME_DIR" ] && [ -w "$XDG_RUNTIME_DIR" ]; then
    base=$XDG_RUNTIME_DIR/zq-service
  else
    [ -L "$dir/run" ] && rm -f "$dir/run"
    mkdir -p "$dir/run"
    return 0
  fi
  local target
  target=$base/$(printf '%s' "$dir" | sha256sum | cut -c1-16)
  if is_root; then
    root_folder "$base" 755
    root_folder "$target" 755
  else
    mkdir -p "$target"
  fi
  # The plain run/ of an earlier version goes (root first takes it back).
  if [ -d "$dir/run" ] && [ ! -L "$dir/run" ]; then
    is_root && root_folder "$dir/run" 755
    rm -rf "$dir/run"
  fi
  [ "$(readlink "$dir/run")" = "$target" ] || ln -sfn "$target" "$dir/run"
}

# The folders, their owners and modes. The store and the logs hold players'
# addresses: the data and log folders are 0750, their files 0640. The pages
# are written 0644 whatever the umask.
make_folders() {
  runtime_folder
  if ! is_root; then
    mkdir -p "$dir"/{conf,logs,tmp,data,www/score}
    chmod 750 "$dir/data" "$dir/logs"
    chmod 755 "$dir" "$dir/www" "$dir/www/score"
    return 0
  fi
  chmod 755 "$dir"
  root_folder "$dir/conf" 755
  root_folder "$dir/tmp" 755
  root_folder "$dir/www" 755
  if [ -z "$run_as" ]; then
    # Fallen back to root: an account's folders of an earlier start are
    # taken back as well.
    root_folder "$dir/logs" 750
    root_folder "$dir/data" 750
    root_folder "$dir/www/score" 755
    return 0
  fi
  local group
  group=$(id -gn "$run_as")
  # The account opens its own log in a folder that only root changes.
  root_folder "$dir/logs" 750 "$group"
  account_folder "$dir/data" 750
  account_folder "$dir/www/score" 755
  if [ ! -e "$dir/logs/zq-rankd.log" ]; then
    (umask 027 && : >"$dir/logs/zq-rankd.log")
  fi
  chown -h "$run_as:$group" "$dir/logs/zq-rankd.log"
  chmod 640 "$dir/logs/zq-rankd.log"
}

# The shipped site's server block (server/deploy/nginx-zq-ranking.conf)
# from its limits on: its FastCGI parameters and locations, with this
# folder's socket. One text for both.
site_locations() {
  sed -n '/^    include .*zq-ranking-limits-server.conf;$/,/^}/p' "$here/deploy/nginx-zq-ranking.conf" |
    sed -e '1d' -e '$d' -e "s|unix:/run/zq-rankd.sock|\"unix:$dir/run/zq-rankd.sock\"|"
}

write_nginx_conf() {
  local user_line=""
  # A master process started by root hands its workers to the service's
  # account, in the socket's group (or keeps them with root when that
  # account cannot reach the folder).
  if [ -n "$run_as" ]; then
    user_line="user $run_as $web_group;"
  elif is_root; then
    user_line="user $(id -un) $(id -gn);"
  fi
  local conf
  conf=$(cat <<CONF
# Made by zq-service.sh; rewritten at every start.
$user_line
worker_processes 2;
daemon on;
pid "$dir/run/nginx.pid";
error_log "$dir/logs/error.log" warn;
worker_rlimit_nofile 16384;
events { worker_connections 8192; }
http {
  # The shipped site's rate and connection limits (server/deploy).
  include "$here/deploy/zq-ranking-limits-http.conf";
  access_log "$dir/logs/access.log";
  client_body_temp_path "$dir/tmp/body";
  proxy_temp_path "$dir/tmp/proxy";
  fastcgi_temp_path "$dir/tmp/fastcgi";
  uwsgi_temp_path "$dir/tmp/uwsgi";
  scgi_temp_path "$dir/tmp/scgi";
  types { text/html html; text/plain txt; application/json json; application/atom+xml atom; }
  default_type application/octet-stream;
  charset utf-8;
  charset_types text/plain application/json application/atom+xml; # text/html is always one
  server_tokens off;
  keepalive_requests 100000;

  $(sed -n 's|^fastcgi_cache_path /[^ ]* |fastcgi_cache_path "'"$dir"'/run/pages" |p' "$here/deploy/nginx-zq-ranking.conf")

  server {
    listen 127.0.0.1:$port default_server;
    server_name _;
    root "$dir/www";
    include "$here/deploy/zq-ranking-limits-server.conf";

$(site_locations)
  }
}
CONF
)
  # Written only when it changed: a start on a full disk needs no new file.
  if [ "$(cat "$dir/conf/nginx.conf" 2>/dev/null)" != "$conf" ]; then
    printf '%s\n' "$conf" >"$dir/conf/nginx.conf"
  fi
}

# The pid files and the socket go; so does the runtime folder that run/
# links to once it is empty (start makes it again), so that stopped
# services leave nothing in /run (the port goes with it).
remove_run_files() {
  rm -f "$dir/run/nginx.pid" "$dir/run/zq-rankd.pid" "$dir/run/zq-rankd.sock"
  if [ -L "$dir/run" ]; then
    rm -rf "$dir/run/port" "$dir/run/pages"
    rmdir "$(readlink -f "$dir/run")" 2>/dev/null || true
  fi
}

stop() {
  local pids pid
  # An earlier layout let the service's account change run/: it is taken
  # back before root removes anything there (run/ itself, or the runtime
  # folder it links to, and nothing else).
  if is_root && [ -d "$dir/run" ]; then
    local runtime
    runtime=$(readlink -f "$dir/run")
    case "$runtime" in "$dir/run" | /run/zq-service/*) root_folder "$runtime" 755 ;; esac
  fi
  pids=$(service_pids)
  [ -n "$pids" ] || { remove_run_files; return 0; }
  # nginx's master first, so that it ends its workers itself; then whatever
  # is left (workers whose master was killed, the responder), one by one.
  if pid=$(own_pid "$dir/run/nginx.pid"); then
    kill -QUIT "$pid" 2>/dev/null || true
    wait_for eval '! kill -0 "$pid" 2>/dev/null' || true
  fi
  for pid in $(service_pids); do kill -TERM "$pid" 2>/dev/null || true; done
  wait_for eval '[ -z "$(service_pids)" ]' ||
    for pid in $(service_pids); do kill -KILL "$pid" 2>/dev/null || true; done
  remove_run_files
  say "stopped ($dir)"
  return 0
}

# "auto": 80 when nobody answers there and this user may listen there.
choose_port() {
  [ "$port" = auto ] || return 0
  local lowest
  lowest=$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)
  if port_answers 80; then
    say "port 80 of 127.0.0.1 is taken: using 8080 instead"
    port=8080
  elif ! is_root && [ "$lowest" -gt 80 ]; then
    say "port 80 needs root: using 8080 instead"
    port=8080
  else
    port=80
  fi
}

start() {
  for program in "$rankd" "$admin"; do
    [ -x "$program" ] || { say "$program is missing: build the project first"; exit 1; }
  done
  for program in nginx spawn-fcgi; do
    command -v "$program" >/dev/null ||
      { say "$program is not installed (apt-get install nginx-light spawn-fcgi)"; exit 1; }
  done
  local running_nginx running_rankd
  running_nginx=$(own_pid "$dir/run/nginx.pid" || true)
  running_rankd=$(own_pid "$dir/run/zq-rankd.pid" || true)
  if [ -n "$running_nginx" ] && [ -n "$running_rankd" ]; then
    say "already running on port $(cat "$dir/run/port" 2>/dev/null) ($dir); nothing changed ('zq-service.sh stop' first to start it afresh)"
    exit 0
  fi
  stop >/dev/null 2>&1
  choose_port
  if port_answers "$port"; then say "127.0.0.1:$port is taken; choose another with --port"; exit 1; fi
  choose_user
  make_folders
  [ -n "$run_as" ] && install_programs
  if [ "$(cat "$store_file" 2>/dev/null)" != "$store" ] || [ ! -e "$store_file" ]; then
    (umask 077 && printf '%s' "$store" >"$store_file")
  fi
  run_admin init
  if [ $open_marker = 1 ]; then run_admin open >/dev/null; fi
  write_nginx_conf

  rm -f "$dir/run/zq-rankd.sock"
  # The socket is for nginx's workers only: the account's, in the web
  # group, 0660.
  local socket_owner=() socket_mode=0600
  if [ -n "$run_as" ]; then
    socket_owner=(-u "$run_as" -g "$(id -gn "$run_as")" -U "$run_as" -G "$web_group")
    socket_mode=0660
  fi
  if ! ZQ_STORE=$store ZQ_STORE_READ=$read_store spawn-fcgi -s "$dir/run/zq-rankd.sock" -M "$socket_mode" "${socket_owner[@]}" -P "$dir/run/zq-rankd.pid" -- \
    "$rankd" --data "$dir/data" --score "$dir/www/score" --workers "$workers" \
    --log "$dir/logs/zq-rankd.log" --restart >>"$dir/logs/spawn-fcgi.log" 2>&1; then
    say "zq-rankd did not start; see $dir/logs/spawn-fcgi.log"
    exit 1
  fi
  wait_for own_pid "$dir/run/zq-rankd.pid" >/dev/null ||
    { say "zq-rankd did not start; see $dir/logs/zq-rankd.log"; stop; exit 1; }

  if ! nginx -p "$dir" -c "$dir/conf/nginx.conf" -e "$dir/logs/error.log" 2>>"$dir/logs/error.log"; then
    say "nginx did not start; see $dir/logs/error.log"
    stop
    exit 1
  fi
  wait_for port_answers "$port" || { say "nginx does not answer on port $port"; stop; exit 1; }
  echo "$port" >"$dir/run/port"
  say "running on 127.0.0.1:$port ($dir)"
  say "ranking page: $(zq_page_address "$port")"
}

status() {
  local nginx_pid rankd_pid others
  nginx_pid=$(own_pid "$dir/run/nginx.pid" || true)
  rankd_pid=$(own_pid "$dir/run/zq-rankd.pid" || true)
  if [ -n "$nginx_pid" ] && [ -n "$rankd_pid" ]; then
    echo "running on port $(cat "$dir/run/port" 2>/dev/null) ($dir)"
    run_admin status
    return 0
  fi
  others=$(service_pids | tr '\n' ' ')
  if [ -n "$others" ]; then
    echo "not working: processes of the service are left (${others% }) without" \
      "$([ -z "$nginx_pid" ] && echo "nginx's master")$([ -z "$nginx_pid$rankd_pid" ] && echo " and")$([ -z "$rankd_pid" ] && echo " zq-rankd");" \
      "'zq-service.sh stop' ends them ($dir)"
    return 1
  fi
  echo "not running ($dir)"
  return 1
}

umask 027
case "$command" in
  start) start ;;
  stop) stop ;;
  status) status ;;
  admin) run_admin "${admin_args[@]}" ;;
  *) usage >&2; exit 2 ;;
esac

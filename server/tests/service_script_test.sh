#!/bin/bash
# zq-service.sh and zq-admin as an operator meets them: one case per run.
#
#   service_script_test.sh CASE    (ZQ_RANKD, ZQ_ADMIN and ZQ_MAKE_BLOCK name the programs)
#
#   stale-pid-files     pid files left by a crash name another process (a
#                       process group leader): stop and start leave it alone
#   orphaned-workers    nginx's master is killed, its workers keep the port:
#                       status says so, stop ends them, start works
#   space-in-path       a service folder whose path holds a space
#   admin-arguments     zq-admin checks its numbers and explains its usage
#   operator-mistakes   --help, a missing option value, a bad port, a $ in the
#                       folder's path, start on a running service, plurals
#   limits              one address that floods gets 429, another registers;
#                       every reply carries the security headers
#   least-privilege     started as root from a private build folder, the
#                       service runs as its own account, the store and logs
#                       are not for other users, the socket refuses other
#                       accounts, and admin works after a fall-back to root
#   root-links          links that the account plants in every folder it can
#                       write, and in the earlier layout's, do not lead root
#                       astray through stop and start
#   page-cache          list and find pages are kept for a second and served
#                       while zq-rankd cannot make them; registrations never
#   port-auto           --port auto takes 80 when free, else 8080, and says so
#
# Needs nginx and spawn-fcgi; port-auto needs root (port 80) and is meant
# for a network namespace of its own, where port 80 is free.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
script=$here/../zq-service.sh
case_name=${1:?case}
work=$(mktemp -d /tmp/zq-script-test.XXXXXX)
chmod 755 "$work"
failures=0
decoy=""
services=()

cleanup() {
  local d
  for d in "${services[@]}"; do "$script" stop --dir "$d" >/dev/null 2>&1; done
  [ -n "$decoy" ] && kill "$decoy" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
check() { # check WHAT COMMAND...
  local what=$1
  shift
  "$@" || fail "$what"
}

port_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

start_service() { # start_service DIR [ARGS...]
  local d=$1
  shift
  services+=("$d")
  "$script" start --dir "$d" "$@"
}

# One good registration through the service on a port.
register() {
  local q
  q=$("${ZQ_MAKE_BLOCK:?}" --records "1000,2000,${2:-3000}")
  curl -s --max-time 20 "http://127.0.0.1:$1/cgi-bin/rank_zq.cgi?$q"
}

registers() { [[ "$(register "$1")" == "*zq*00 "* ]]; }
registers_first() { [ "$(register "$1")" = "*zq*00 registered as entry 1" ]; }
# The page is written within a second or so of a registration.
page_counts_one() {
  local _
  for _ in $(seq 100); do
    curl -s "http://127.0.0.1:$1/score/" | grep -q '登録 1 件' && return 0
    sleep 0.1
  done
  return 1
}

# As root, with the programs in a private folder (mktemp -d makes it 0700),
# as in a build folder of root's: the account cannot reach them there.
# Starts the service in $work/service on a free port: sets private, account,
# d and port. Skips the case when not root.
start_as_root_privately() {
  [ "$(id -u)" = 0 ] || { echo "SKIPPED: dropping privileges needs root"; exit 0; }
  private=$(mktemp -d "$work/private.XXXXXX")
  cp "${ZQ_RANKD:?}" "${ZQ_ADMIN:?}" "$private/"
  export ZQ_RANKD=$private/zq-rankd ZQ_ADMIN=$private/zq-admin
  account=${ZQ_SERVICE_USER:-zq-ranking}
  d=$work/service
  port=$(free_port)
  check "start as root" start_service "$d" --port "$port"
}

# The pids of processes whose command line mentions a folder.
processes_of() { pgrep -f -- "$1" || true; }
# Waits (up to 10 s) until the process PID has a child process.
wait_for_children() {
  local _
  for _ in $(seq 100); do
    pgrep -P "$1" >/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# Waits (at most 5 s) until the process PID has ended: gone, or dead and
# waiting for its parent (a daemon's parent may never reap it).
wait_ended() {
  local _
  for _ in $(seq 50); do
    [ -r "/proc/$1/stat" ] || return 0
    [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ] || return 0
    sleep 0.1
  done
  return 1
}

case "$case_name" in
stale-pid-files)
  d=$work/service
  port=$(free_port)
  check "start" start_service "$d" --port "$port"
  check "stop" "$script" stop --dir "$d"
  # After a crash or a reboot the pid files stay and their numbers belong
  # to someone else: here a process group leader that ignores nothing.
  setsid sleep 300 &
  decoy=$!
  # Until setsid has made it the leader of its own session and group.
  for _ in $(seq 50); do
    [ "$(ps -o sid= -p "$decoy" | tr -d ' ')" = "$decoy" ] && break
    sleep 0.1
  done
  mkdir -p "$d/run"
  for f in nginx.pid zq-rankd.pid fcgiwrap.pid; do echo "$decoy" >"$d/run/$f"; done
  check "stop with stale pid files succeeds" "$script" stop --dir "$d"
  check "stop leaves the other process alone" kill -0 "$decoy"
  for f in nginx.pid zq-rankd.pid; do echo "$decoy" >"$d/run/$f"; done
  check "status with stale pid files says not running" \
    bash -c "'$script' status --dir '$d' | grep -q '^not running'"
  check "start with stale pid files" "$script" start --dir "$d" --port "$port"
  check "start leaves the other process alone" kill -0 "$decoy"
  check "the service answers" registers "$port"
  check "stop" "$script" stop --dir "$d"
  check "stop after start leaves the other process alone" kill -0 "$decoy"
  ;;

orphaned-workers)
  d=$work/service
  port=$(free_port)
  check "start" start_service "$d" --port "$port"
  # The master answers before it has started its workers (seen on a busy
  # machine): killed before then, it would leave none.
  check "nginx started its workers" wait_for_children "$(cat "$d/run/nginx.pid")"
  kill -KILL "$(cat "$d/run/nginx.pid")"
  wait_ended "$(cat "$d/run/nginx.pid")"
  check "the workers still hold the port" port_answers "$port"
  status=$("$script" status --dir "$d")
  check "status fails" test $? -ne 0
  check "status does not claim that nothing runs: $status" \
    test "${status#not running}" = "$status"
  check "status names what is left: $status" grep -q "left" <<<"$status"
  check "start after the master was killed" "$script" start --dir "$d" --port "$port"
  check "the service answers" registers "$port"
  kill -KILL "$(cat "$d/run/nginx.pid")"
  wait_ended "$(cat "$d/run/nginx.pid")"
  check "stop" "$script" stop --dir "$d"
  check "nothing holds the port after stop" bash -c "! (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null"
  check "status after stop" bash -c "'$script' status --dir '$d' | grep -q '^not running'"
  ;;

space-in-path)
  d="$work/with space/zq service"
  port=$(free_port)
  check "start in a folder with a space" start_service "$d" --port "$port"
  check "registration" registers_first "$port"
  check "the page" page_counts_one "$port"
  check "status" bash -c "'$script' status --dir '$d' | grep -q '^running on port $port'"
  check "stop" "$script" stop --dir "$d"
  check "nothing of it is left" test -z "$(processes_of "$d")"
  ;;

admin-arguments)
  admin=${ZQ_ADMIN:?}
  d2=$work/service
  port=$(free_port)
  check "start" start_service "$d2" --port "$port"
  register "$port" 1 >/dev/null
  register "$port" 2 >/dev/null
  a=("$script" admin --dir "$d2")
  out=$("${a[@]}" remove "1 OR 1=1" 2>&1)
  check "remove '1 OR 1=1' fails with status 2" test $? -eq 2
  check "and says why, with the usage line: $out" grep -q "^usage: zq-admin" <<<"$out"
  check "entry 1 is still there" bash -c "'$script' admin --dir '$d2' list | grep -q '^1	'"
  for bad in abc 0 -1 1x "" 99999999999999999999; do
    out=$("${a[@]}" list "$bad" 2>&1)
    check "list '$bad' fails with status 2" test $? -eq 2
    check "list '$bad' prints the usage line" grep -q "^usage: zq-admin" <<<"$out"
  done
  out=$("${a[@]}" list 1 2>&1)
  check "list 1 prints the column headers and the newest entry only: $out" \
    test "$(wc -l <<<"$out")" = 2
  check "the headers name the columns: $out" \
    grep -q "^id	received (UTC)	address	stamp	record 1	record 2	record 3	name	comment$" <<<"$out"
  out=$("${a[@]}" remove 2 3 2>&1)
  check "remove with two numbers fails" test $? -eq 2
  out=$("${a[@]}" remove 99 2>&1)
  check "remove of a missing entry fails with status 1" test $? -eq 1
  check "and names it: $out" grep -q "no registration 99" <<<"$out"
  out=$("${a[@]}" bogus 2>&1)
  check "an unknown command fails with status 2" test $? -eq 2
  out=$("$admin" --help 2>/dev/null)
  check "--help succeeds" test $? -eq 0
  check "--help prints the usage line on standard output" grep -q "^usage: zq-admin" <<<"$out"
  check "remove 2 works" bash -c "'$script' admin --dir '$d2' remove 2 >/dev/null"
  check "and leaves entry 1" bash -c "'$script' admin --dir '$d2' list | tail -n +2 | cut -f1 | tr '\n' ' ' | grep -qx '1 '"
  ;;

operator-mistakes)
  out=$("$script" --help 2>/dev/null)
  check "--help succeeds" test $? -eq 0
  check "--help prints the usage on standard output" grep -q "zq-service.sh start" <<<"$out"
  for args in "start --port" "start --dir" "status --store"; do
    out=$("$script" $args 2>&1)
    check "'$args' fails with status 2" test $? -eq 2
    check "'$args' names the missing value: $out" grep -q "^zq-service: ${args##* } needs a value" <<<"$out"
  done
  for bad in 0 65536 123456 abc "80;" "-1" "08"; do
    out=$("$script" start --dir "$work/never" --port "$bad" 2>&1)
    check "--port '$bad' fails with status 2" test $? -eq 2
    check "--port '$bad' says what a port is: $out" grep -q "a number from 1 to 65535" <<<"$out"
  done
  out=$("$script" start --dir "$work/a\$x" --port "$(free_port)" 2>&1)
  check "a \$ in the folder's path fails with status 2" test $? -eq 2
  check "and says why: $out" grep -q "must not hold" <<<"$out"
  check "and makes no folder" test ! -e "$work/a\$x"

  d=$work/service
  port=$(free_port)
  check "start" start_service "$d" --port "$port"
  before=$(cat "$d/run/nginx.pid" "$d/run/zq-rankd.pid")
  out=$("$script" start --dir "$d" --port "$port" 2>&1)
  check "start on a running service succeeds" test $? -eq 0
  check "and says it runs already: $out" grep -q "already running on port $port" <<<"$out"
  check "and changes nothing" test "$(cat "$d/run/nginx.pid" "$d/run/zq-rankd.pid")" = "$before"
  check "the service answers" registers_first "$port"
  out=$("$script" status --dir "$d" 2>&1)
  check "status counts one in the singular: $out" grep -q "^1 registration stored from 1 name " <<<"$out"
  register "$port" 4000 >/dev/null
  out=$("$script" status --dir "$d" 2>&1)
  check "and two in the plural: $out" grep -q "^2 registrations stored from 1 name " <<<"$out"
  ;;

limits)
  d=$work/service
  port=$(free_port)
  check "start" start_service "$d" --port "$port"
  # One address floods with registrations and page requests; another then
  # registers once and reads a page. Each request is its own connection
  # from the source address given (any 127.0.0.x reaches 127.0.0.1).
  out=$(PYTHONPATH=$here python3 - "$port" <<'PY'
import os, subprocess, sys
from raw_exchange import exchange
port = int(sys.argv[1])
def query(n):
    return subprocess.check_output(
        [os.environ["ZQ_MAKE_BLOCK"], "--stamp", "98b0314050900%06x" % n, "--comment", "",
         "--records", "%d,0,0" % (1000 + n)], text=True).strip()
def get(source, path):
    data = exchange(("127.0.0.1", port), ("GET %s HTTP/1.0\r\n\r\n" % path).encode(), source)
    head, _, body = data.partition(b"\r\n\r\n")
    return int(head.split()[1]), body.decode()
codes = {}
bodies = set()
for n in range(40):
    code, body = get("127.0.0.2", "/cgi-bin/rank_zq.cgi?" + query(n))
    codes[code] = codes.get(code, 0) + 1
    if code == 429:
        bodies.add(body)
pages = {}
for n in range(60):
    code, body = get("127.0.0.2", "/score/list?record=1&page=1")
    pages[code] = pages.get(code, 0) + 1
# The burst passes at once; the rate may let one or two more through while
# the flood is sent.
print("flood registrations", sorted(codes.items()))
print("registration burst cut off", 11 <= codes.get(200, 0) <= 13 and codes.get(200, 0) + codes.get(429, 0) == 40)
print("flood pages", sorted(pages.items()))
print("page burst cut off", 21 <= pages.get(200, 0) <= 30 and pages.get(200, 0) + pages.get(429, 0) == 60)
# Searches and players' pages for a new name each time, which no kept copy
# answers: counted as pages all the same, each from an address of its own.
for source, page in [("127.0.0.6", "find"), ("127.0.0.7", "player")]:
    made = {}
    for n in range(60):
        code, body = get(source, "/score/%s?name=flood%d" % (page, n))
        made[code] = made.get(code, 0) + 1
    print(page, "burst", sorted(made.items()), "cut off",
          21 <= made.get(200, 0) + made.get(404, 0) <= 30 and made.get(429, 0) >= 30)
print("refusal bodies", sorted(bodies))
code, body = get("127.0.0.3", "/cgi-bin/rank_zq.cgi?" + query(1000))
print("other registration", code, body.strip())
code, body = get("127.0.0.3", "/score/list?record=1&page=1")
print("other page", code)
code, body = get("127.0.0.1", "/cgi-bin/rank_zq.cgi?" + query(2000))
print("host registration", code)
PY
)
  echo "$out"
  check "a burst of registrations from one address is cut off with 429" \
    grep -q "^registration burst cut off True$" <<<"$out"
  check "a burst of page requests from one address is cut off with 429" \
    grep -q "^page burst cut off True$" <<<"$out"
  check "a burst of searches for new names from one address is cut off with 429" \
    grep -q "^find burst .* cut off True$" <<<"$out"
  check "a burst of players' pages for new names from one address is cut off with 429" \
    grep -q "^player burst .* cut off True$" <<<"$out"
  check "the refusal is the reply line and nothing else" \
    grep -qF "refusal bodies ['*zq*04 too many requests\n']" <<<"$out"
  check "another address registers meanwhile" grep -q "^other registration 200 " <<<"$out"
  check "and reads the page" grep -q "^other page 200$" <<<"$out"
  check "the host itself is not limited" grep -q "^host registration 200$" <<<"$out"
  # The local service's replies carry the site's headers: static, from
  # zq-rankd, and the refusal.
  for what in "/score/" "/score/ranking.json" "/score/list?record=1&page=1" "/score/list?record=1&page=9" \
    "/cgi-bin/rank_zq.cgi" "refusal"; do
    if [ "$what" = refusal ]; then
      # 60 requests in a row from one address, on one connection; the
      # header of the first refusal.
      flood=()
      for _ in $(seq 60); do flood+=(-o /dev/null "http://127.0.0.1:$port/score/list?record=1&page=1"); done
      head=$(curl -s -D - --interface 127.0.0.4 "${flood[@]}" | tr -d '\r' |
        awk '/^HTTP\/1.1 429/ { on = 1 } on { print } on && /^$/ { exit }' | sed 's/$/\r/')
      check "a flooding address is refused: $head" grep -q "^HTTP/1.1 429" <<<"$head"
      check "the refusal says when to retry: $head" grep -qi "^Retry-After: 5" <<<"$head"
    else
      head=$(curl -s -D - -o /dev/null --interface 127.0.0.3 "http://127.0.0.1:$port$what")
      check "no Retry-After on $what: $head" test -z "$(grep -i '^Retry-After: 5' <<<"$head")"
    fi
    for h in "X-Content-Type-Options: nosniff" "Referrer-Policy: no-referrer" "X-Frame-Options: DENY" \
      "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'"; do
      check "$what has \"$h\": $head" grep -qiF "$h"$'\r' <<<"$head"
    done
  done
  ;;

least-privilege)
  start_as_root_privately
  check "the account exists" id -u "$account" >/dev/null
  check "the service answers" registers_first "$port"
  check "the page" page_counts_one "$port"
  rankd_pid=$(cat "$d/run/zq-rankd.pid")
  check "zq-rankd runs as $account" test "$(ps -o user= -p "$rankd_pid")" = "$account"
  master=$(cat "$d/run/nginx.pid")
  workers=$(pgrep -P "$master" | tr '\n' ' ')
  check "nginx has workers" test -n "$workers"
  for w in $workers; do
    check "nginx's worker $w runs as $account" test "$(ps -o user= -p "$w")" = "$account"
  done
  check "the data folder is 0750" test "$(stat -c %a "$d/data")" = 750
  check "the log folder is 0750" test "$(stat -c %a "$d/logs")" = 750
  for f in data/zq.sqlite logs/zq-rankd.log logs/access.log; do
    check "$f is 0640 ($(stat -c %a "$d/$f"))" test "$(stat -c %a "$d/$f")" = 640
  done
  check "the page is readable by all" test "$(stat -c %a "$d/www/score/index.html")" = 644
  check "the responder's socket is the account's and the web group's only" \
    test "$(stat -c '%U %G %a' "$d/run/zq-rankd.sock")" = "$account zq-ranking-web 660"
  # A process of another account cannot speak FastCGI to zq-rankd.
  connect='import socket, sys
s = socket.socket(socket.AF_UNIX)
try:
    s.connect(sys.argv[1])
    print("connected")
except PermissionError:
    print("refused")'
  # The system's python3: a per-user one may be out of the accounts' reach.
  py=/usr/bin/python3
  [ -x "$py" ] || py=python3
  out=$(setpriv --reuid=nobody --regid=nogroup --clear-groups "$py" -c "$connect" "$d/run/zq-rankd.sock")
  check "another account is refused at the socket: $out" test "$out" = refused
  out=$(setpriv --reuid="$account" --regid=zq-ranking-web --clear-groups "$py" -c "$connect" "$d/run/zq-rankd.sock")
  check "the web group connects: $out" test "$out" = connected

  # A folder that the account can change is refused outright.
  open=$work/open
  mkdir -p "$open"
  chown "$account:" "$open"
  out=$("$script" start --dir "$open/service" --port "$(free_port)" 2>&1)
  check "a folder the account owns is refused: $out" test $? -ne 0
  check "and says why: $out" grep -q "can change $open" <<<"$out"

  # Fallen back to root (the account cannot reach a private folder): the
  # operator's commands run as the store's owner, root.
  fallback=$private/service
  services+=("$fallback")
  port2=$(free_port)
  out=$("$script" start --dir "$fallback" --port "$port2" 2>&1)
  check "start in a private folder: $out" grep -q "running as root" <<<"$out"
  check "it answers" registers "$port2"
  out=$("$script" admin --dir "$fallback" status 2>&1)
  check "admin status works after the fall-back: $out" grep -q "^1 registration stored" <<<"$out"
  out=$("$script" admin --dir "$fallback" close 2>&1)
  check "admin close works after the fall-back: $out" test $? -eq 0
  check "and registrations are closed" \
    test "$(curl -s "http://127.0.0.1:$port2/score/zq.txt")" = closed
  ;;

root-links)
  start_as_root_privately
  # As an attacker with the account: in every folder it can write, a link
  # named after every file that root writes, pointing at a file of root's.
  victim=$work/victim
  echo "root's own" >"$victim"
  chmod 644 "$victim"
  before=$(stat -c '%s %Y %U %a' "$victim")
  names="nginx.pid zq-rankd.pid port zq-rankd.sock nginx.conf store error.log access.log
    spawn-fcgi.log zq-rankd.log zq-rankd zq-admin zq-rankd.new zq-admin.new body proxy fastcgi uwsgi scgi pages"
  plant() { # plants the links in every folder the account can write
    runuser -u "$account" -- bash -c '
      find "$1" "$1/run/" -type d -writable 2>/dev/null | while IFS= read -r f; do
        for n in $3; do ln -sfn "$2" "$f/$n" 2>/dev/null || true; done
        echo "$f"
      done' - "$d" "$victim" "$names"
  }
  planted=$(plant)
  check "the account can write somewhere (else the attack tests nothing)" test -n "$planted"
  check "the account writes only its data, pages and nginx's temporaries and page cache: $planted" \
    test -z "$(grep -v -e "^$d/data\$" -e "^$d/www/score\$" -e "^$d/tmp/" -e "^$d/run/pages\(/\|\$\)" <<<"$planted")"
  check "run/ leads to root's runtime folder, off the service's disk" \
    test "$(readlink -f "$d/run")" != "${d}/run" -a "$(readlink -f "$d/run" | cut -d/ -f1-3)" = /run/zq-service
  "$script" stop --dir "$d" >/dev/null 2>&1
  check "start again as root" "$script" start --dir "$d" --port "$port"
  "$script" stop --dir "$d" >/dev/null 2>&1
  check "start once more as root" "$script" start --dir "$d" --port "$port"
  check "root's file is unchanged" test "$(stat -c '%s %Y %U %a' "$victim")" = "$before"
  check "and holds what it held" test "$(cat "$victim")" = "root's own"
  check "the service answers after the attack" registers "$port"

  # The layout of an earlier version: run/ and logs/ the account's, and
  # links planted there too. Root takes them back before it writes.
  "$script" stop --dir "$d" >/dev/null 2>&1
  rm -f "$d/run"
  mkdir "$d/run"
  chown "$account:" "$d/run" "$d/logs" "$d/conf" "$d/tmp" "$d/www"
  plant >/dev/null
  check "start on the earlier layout" "$script" start --dir "$d" --port "$port"
  "$script" stop --dir "$d" >/dev/null 2>&1
  check "root's file is unchanged by the earlier layout" test "$(stat -c '%s %Y %U %a' "$victim")" = "$before"
  check "the earlier run/ is gone, a link to root's runtime folder in its place" test -L "$d/run"
  check "logs/ is root's again" test "$(stat -c %U "$d/logs")" = root

  ;;

page-cache)
  d=$work/service
  port=$(free_port)
  check "start" start_service "$d" --port "$port"
  check "a registration" registers_first "$port"
  list="http://127.0.0.1:$port/score/list?record=1&page=1"
  # The page shows the registration once the kept copy is a second old.
  for _ in $(seq 40); do
    page=$(curl -s "$list")
    [[ "$page" == *'<td class="name"><a href="player?name=zq">zq</a></td>'* ]] && break
    sleep 0.1
  done
  check "the list page shows the registration within 4 s" grep -q '<td class="name"><a href="player?name=zq">zq</a></td>' <<<"$page"
  check "the next registration is not a kept copy" \
    bash -c "[[ \"\$(curl -s 'http://127.0.0.1:$port/cgi-bin/rank_zq.cgi?name=zq&data=x')\" == '*zq*01 '* ]]"
  # Without zq-rankd, the kept copy is still served; a page nobody asked
  # for, and registrations, are not.
  kill "$(cat "$d/run/zq-rankd.pid")"
  for _ in $(seq 50); do [ -e "/proc/$(cat "$d/run/zq-rankd.pid")" ] || break; sleep 0.1; done
  sleep 1.2
  code=$(curl -s -o "$work/kept" -w '%{http_code}' "$list")
  check "a page asked for before is served from the cache without zq-rankd ($code)" test "$code" = 200
  check "and it is that page" grep -q '<td class="name"><a href="player?name=zq">zq</a></td>' "$work/kept"
  code=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/score/find?name=other")
  check "a page never asked for is not ($code)" test "$code" = 502
  reply=$(curl -s "http://127.0.0.1:$port/cgi-bin/rank_zq.cgi?name=zq&data=x")
  check "nor is a registration: $reply" test "$reply" = "*zq*03 the responder is not running"
  ;;

port-auto)
  [ "$(id -u)" = 0 ] || { echo "SKIPPED: port 80 needs root"; exit 0; }
  if port_answers 80; then
    echo "SKIPPED: port 80 is taken here (run in a network namespace of its own)"
    exit 0
  fi
  d=$work/service
  # start_service in $(...) runs in a subshell: the folder is noted here,
  # so that the cleanup stops it.
  services+=("$d")
  out=$(start_service "$d" --port auto 2>&1)
  check "start on port 80: $out" test "$(cat "$d/run/port" 2>/dev/null)" = 80
  check "it names the dialog's address: $out" grep -q "http://localhost/score/" <<<"$out"
  "$script" stop --dir "$d" >/dev/null 2>&1
  # Someone else on port 80: a plain listener.
  python3 -c '
import socket, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 80)); s.listen(5); time.sleep(60)' &
  decoy=$!
  for _ in $(seq 50); do port_answers 80 && break; sleep 0.1; done
  out=$(start_service "$d" --port auto 2>&1)
  check "start falls back to 8080: $out" test "$(cat "$d/run/port" 2>/dev/null)" = 8080
  check "and says so: $out" grep -q "port 80 of 127.0.0.1 is taken: using 8080" <<<"$out"
  check "and prints the real address: $out" grep -q "http://localhost:8080/score/" <<<"$out"
  ;;

*)
  echo "unknown case $case_name" >&2
  exit 2
  ;;
esac

if [ $failures -gt 0 ]; then
  echo "$case_name: $failures checks failed" >&2
  exit 1
fi
echo "$case_name: passed"

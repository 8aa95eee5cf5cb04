#!/usr/bin/env bash
# Runs the benchmarks and prints, for each, a ratio measured side by side in
# this one run (absolute times on a shared machine are noise). See
# docs/benchmarks.md for what each one compares and for recorded figures.
#
#   bench/run-benchmarks.sh            all of them
#   bench/run-benchmarks.sh NAME...    some: throughput startup registration idle service proxy
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
. scripts/lib.sh
work=$(mktemp -d /tmp/zq-bench-XXXXXX)
chmod 755 "$work" # nginx's workers read the files as another user

# A port that no one listens on now, from the kernel (other programs on a
# shared machine may hold any fixed one).
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
port=$(free_port)
nginx_pid=""

xvfb_pid=""
peer_pid=""
cleanup() {
  for d in "$work"/service-*; do
    [ -d "$d" ] && "$top/server/zq-service.sh" stop --dir "$d" >/dev/null 2>&1
  done
  [ -n "${service_pg:-}" ] && "$top/server/tests/postgres_peer.sh" stop "$service_pg"
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -s stop 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Only the programs that the benchmarks run are built.
targets=(--target http_get_bench registration_bench startup_bench bare_qt_window zq-register)
[ "$*" = service ] && targets=(--target zq_rankd zq_admin make_block service_fill trivial_responder)
[ "$*" = proxy ] && targets=(--target http_get_bench)
if ! { cmake --preset bench &&
  cmake --build build-bench -j"$(nproc)" "${targets[@]}"; } >"$work/build.log" 2>&1; then
  cat "$work/build.log"
  exit 1
fi

now() { date +%s.%N; }
# The machine's load averages (1, 5 and 15 minutes), printed beside the
# figures that a loaded machine moves most.
load() { cut -d' ' -f1-3 /proc/loadavg; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# A bare nginx for the tool's exchange: large static files and a marker,
# and no limits. Not the shipped ranking site on purpose: its rate limits
# would measure nginx's refusals, not the exchange. The service benchmarks
# below run the shipped site through zq-service.sh.
start_nginx() {
  mkdir -p "$work/nginx/root/score" "$work/nginx/tmp"
  printf '*zq*00\r\n' >"$work/nginx/root/score/zq.txt"
  head -c 100000000 /dev/urandom >"$work/nginx/root/r100m.bin"
  head -c 10000000 /dev/urandom >"$work/nginx/root/r10m.bin"
  cat >"$work/nginx/nginx.conf" <<CONF
daemon on;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
worker_processes 1;
events {}
http {
  access_log off;
  client_body_temp_path $work/nginx/tmp;
  proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp;
  scgi_temp_path $work/nginx/tmp;
  server {
    listen 127.0.0.1:$port;
    root $work/nginx/root;
    location /cgi-bin/ { return 200 "OK\\n"; }
  }
}
CONF
  nginx -p "$work/nginx" -c "$work/nginx/nginx.conf"
  nginx_pid=$(cat "$work/nginx/nginx.pid")
}

# http_get against curl on the same 100 MB reply from the same nginx; then
# the peak memory of a 10 MB and a 100 MB reply.
bench_throughput() {
  local runs=5 ours=0 theirs=0 t0 t1
  # Warm up, and make sure the whole reply arrives.
  "$top/build-bench/bench/http_get_bench" 127.0.0.1 $port /r100m.bin 1 | grep -q "^bytes=100000000 " ||
    { echo "throughput: http_get did not receive the 100 MB reply" >&2; return 1; }
  [ "$(curl -s -o /dev/null -w '%{size_download}' "http://127.0.0.1:$port/r100m.bin")" = 100000000 ] ||
    { echo "throughput: curl did not receive the 100 MB reply" >&2; return 1; }
  for _ in $(seq $runs); do
    t0=$(now)
    "$top/build-bench/bench/http_get_bench" 127.0.0.1 $port /r100m.bin 1 >/dev/null
    t1=$(now)
    ours=$(awk -v s="$ours" -v a="$t0" -v b="$t1" 'BEGIN { print s + b - a }')
    t0=$(now)
    curl -s -o /dev/null "http://127.0.0.1:$port/r100m.bin"
    t1=$(now)
    theirs=$(awk -v s="$theirs" -v a="$t0" -v b="$t1" 'BEGIN { print s + b - a }')
  done
  local mb_ours mb_curl
  mb_ours=$(awk -v t="$ours" -v n=$runs 'BEGIN { printf "%.0f", 100 * n / t }')
  mb_curl=$(awk -v t="$theirs" -v n=$runs 'BEGIN { printf "%.0f", 100 * n / t }')
  echo "throughput: http_get ${mb_ours} MB/s, curl ${mb_curl} MB/s," \
    "ratio $(ratio "$theirs" "$ours") (goal: at least 1.00)"
  local rss10 rss100
  rss10=$("$top/build-bench/bench/http_get_bench" 127.0.0.1 $port /r10m.bin 1 | sed 's/.*maxrss_kb=//')
  rss100=$("$top/build-bench/bench/http_get_bench" 127.0.0.1 $port /r100m.bin 1 | sed 's/.*maxrss_kb=//')
  echo "memory: peak ${rss10} kB for 10 MB, ${rss100} kB for 100 MB," \
    "ratio $(ratio "$rss100" "$rss10") (goal: 1.00, constant in the reply's size)"
}

# The whole registration sequence against the floor of what it must do.
bench_registration() {
  "$top/build-bench/bench/registration_bench" $port 200
}

# Runs the command given until it succeeds, for at most SECONDS; its
# status is that of the last try.
wait_for() {
  local seconds=$1 deadline
  shift
  deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

# A display of our own for the programs that show windows.
start_xvfb() {
  [ -n "$xvfb_pid" ] && return 0
  zq_start_xvfb "$work" -screen 0 1024x768x24 || return 1
  xvfb_pid=$ZQ_XVFB_PID
}

# From exec to the dialog's first paint, and peak memory, against a bare Qt
# window of the same size (B), and against the same bare window drawing the
# dialog's longest Japanese text in the dialog's font (C).
bench_startup() {
  start_xvfb
  local b="$top/build-bench"
  mkdir -p "$work/startup" && cd "$work/startup"
  echo "startup, against a bare window:"
  "$b/bench/startup_bench" 30 -- /usr/bin/env ZQ_EXIT_AFTER_FIRST_PAINT=1 "$b/src/zq-register" \
    -- "$b/bench/bare_qt_window" 2>/dev/null | sed 's/^/  /'
  echo "startup, against a bare window that draws the same Japanese text:"
  "$b/bench/startup_bench" 30 -- /usr/bin/env ZQ_EXIT_AFTER_FIRST_PAINT=1 "$b/src/zq-register" \
    -- "$b/bench/bare_qt_window" --japanese-text 2>/dev/null | sed 's/^/  /'
  echo "  (goal: time ratio at most 1.15, memory difference at most 3072 kB)"
  cd "$top"
}

# The id of the visible dialog window, if there is one yet.
dialog_window() {
  window=$(xdotool search --onlyvisible --name "^ZQ InternetRanking" 2>/dev/null | head -1)
  [ -n "$window" ]
}

# Gives the dialog the keyboard focus and presses Return in it, then waits
# a little for the peer to see the connection.
press_return_and_look() {
  timeout 10 xdotool windowfocus --sync "$window" >/dev/null 2>&1 &&
    timeout 10 xdotool key Return >/dev/null 2>&1
  wait_for 1 test -e accepted
}

# CPU used while the dialog waits 10 s on a peer that accepts the
# connection and never answers, and again on one that trickles its reply a
# byte every 20 ms, the dialog shown and kept painted.
#
# Nothing is left to timing, so that a loaded machine only makes it slower:
# the peer says when it listens, the name comes from the identity file (so
# that one key sends), and Return is pressed into the visible window until
# the peer has seen the connection; keys that reach a busy dialog are
# dropped by design.
bench_idle() {
  start_xvfb
  idle_wait silent "$(free_port)" "idle" 1
  idle_wait trickle "$(free_port)" "idle, reply trickling in" 2
}

# idle_wait PEER PORT LABEL GOAL: one 10 s wait on a peer that is silent or
# trickles, and the CPU it cost, against a goal in percent of one core.
idle_wait() {
  local mode=$1 peer_port=$2 label=$3 goal=$4 window=""
  rm -rf "$work/idle" && mkdir -p "$work/idle" && cd "$work/idle"
  python3 -c 'import sys; sys.stdout.buffer.write(b"Bench".ljust(512, b"\0"))' >zqhi.sav
  python3 -c '
import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(4)
open("listening", "w").close()
c, _ = s.accept(); open("accepted", "w").close()
if sys.argv[2] == "trickle":
    for _ in range(180000):
        c.send(b"x"); time.sleep(0.02)
time.sleep(3600)
' $peer_port "$mode" &
  peer_pid=$!
  wait_for 30 test -e listening || { echo "$label: the peer did not start" >&2; return 1; }
  "$top/build-bench/src/zq-register" -p$peer_port 2>/dev/null &
  local app=$!
  wait_for 60 dialog_window || { echo "$label: the dialog did not appear" >&2; kill $app; return 1; }
  wait_for 60 press_return_and_look ||
    { echo "$label: the dialog did not connect" >&2; kill $app; return 1; }
  local ticks t0 t1
  ticks=$(getconf CLK_TCK)
  t0=$(awk '{ print $14 + $15 }' /proc/$app/stat)
  sleep 10
  t1=$(awk '{ print $14 + $15 }' /proc/$app/stat)
  kill $app 2>/dev/null || true
  kill "$peer_pid" 2>/dev/null || true
  peer_pid=""
  awk -v d=$((t1 - t0)) -v hz="$ticks" -v label="$label" -v goal="$goal" 'BEGIN {
    printf "%s: %.2f s of CPU in 10 s of waiting, %.2f%% of one core (goal: below %d%%)\n", label, d / hz, 100 * d / hz / 10, goal }'
  cd "$top"
}

# The ranking service through nginx, with each store: registrations per
# second against nginx serving a static file of the same size as a
# registration's reply (wrk, 100 connections, the same run), the 99th
# percentile of a registration's latency, every acknowledged registration
# stored once, and how long a registration takes to reach the page with
# 100,000 names stored.
service_pg=""
bench_service() {
  local store_kind
  for store_kind in ${ZQ_BENCH_STORES:-sqlite postgresql}; do
    bench_service_store "$store_kind" || return 1
  done
}

# A PostgreSQL store just filled, as autovacuum leaves one that has run for a
# while: its tables' visibility maps set (which index-only scans need) and
# their statistics taken, rather than at whatever moment autovacuum's next
# round comes during the measurements.
settle_store() {
  [ "$1" = postgresql ] || return 0
  psql "$2" -qc "VACUUM (ANALYZE)" >/dev/null
}

# The service in folder $1 with nginx's page cache off.
page_cache_off() {
  sed -i '/^ *fastcgi_cache zq_page_cache;$/d' "$1/conf/nginx.conf"
  nginx -p "$1" -c "$1/conf/nginx.conf" -e "$1/logs/error.log" -s reload
  sleep 1
}

# start_on_filled_store FOLDER NAMES DATABASE WHAT: fills a store with NAMES
# names (for SQLite the file FOLDER/data/zq.sqlite, for PostgreSQL the new
# database DATABASE beside the service's), settles it, and starts the
# service in FOLDER on it; WHAT names the store in the failure line. Runs
# inside bench_service_store, with its kind, store, svc and sport.
start_on_filled_store() {
  local folder=$1 names=$2 database=$3 what=$4 fill_store
  mkdir -p "$folder/data"
  fill_store=$folder/data/zq.sqlite
  if [ "$kind" = postgresql ]; then
    fill_store=${store%/*}/$database
    psql "$store" -qc "CREATE DATABASE $database" >/dev/null ||
      { echo "service: CREATE DATABASE failed" >&2; return 1; }
  fi
  "$top/build-bench/bench/service_fill" "$fill_store" "$names" 2>"$work/fill.log" ||
    { cat "$work/fill.log" >&2; return 1; }
  settle_store "$kind" "$fill_store"
  [ "$kind" = postgresql ] || fill_store=""
  "${svc[@]}" start --dir "$folder" --port $sport --store "$fill_store" >/dev/null 2>&1 ||
    { echo "service: the service did not start on the $what store" >&2; return 1; }
}

# Sets registrations to wrk's arguments for one run of registrations
# against the service on $sport: the script, and a part of zq-make-block's
# run of distinct registrations that no earlier wrk run here has sent, so
# that every request is a new row. Called in this shell, not in a
# background job, so that the next run takes the next part.
registration_part=0
next_registrations() {
  registration_part=$((registration_part + 1))
  registrations=(-s "$top/bench/service_registrations.lua" "http://127.0.0.1:$sport"
    -- "$top/build-bench/server/zq-make-block" "$registration_part")
}

wrk_field() { sed -n "s/.*wrk-result.* $1=\([0-9.]*\).*/\1/p" "$2"; }

bench_service_store() {
  local kind=$1 dir=$work/service-$1 sport store="" seconds=${ZQ_BENCH_SECONDS:-10}
  local svc=(env ZQ_RANKD="$top/build-bench/server/zq-rankd" ZQ_ADMIN="$top/build-bench/server/zq-admin"
    "$top/server/zq-service.sh")
  command -v wrk >/dev/null || { echo "service: wrk is not installed (apt-get install wrk)" >&2; return 1; }
  sport=$(free_port)
  if [ "$kind" = postgresql ]; then
    local lines
    lines=$("$top/server/tests/postgres_peer.sh" start "$(free_port)") || return 1
    service_pg=$(head -1 <<<"$lines")
    store=$(tail -1 <<<"$lines")
  fi
  "${svc[@]}" start --dir "$dir" --port $sport --store "$store" >/dev/null 2>&1 ||
    { echo "service: the service did not start" >&2; return 1; }
  # A static file of the size of a registration's reply ("*zq*00 registered as
  # entry 123456" and a line feed).
  printf '*zq*00 registered as entry 123456\n' >"$dir/www/score/static.txt"
  wrk -t2 -c100 -d"${seconds}s" --latency -s "$top/bench/service_static.lua" \
    "http://127.0.0.1:$sport/score/static.txt" >"$work/static.out" 2>&1
  next_registrations
  wrk -t2 -c100 -d"${seconds}s" --latency "${registrations[@]}" >"$work/register.out" 2>&1
  local static_rate reg_rate p99 p50 acknowledged refused stored distinct
  static_rate=$(awk -v r="$(wrk_field requests "$work/static.out")" -v s="$(wrk_field seconds "$work/static.out")" 'BEGIN { printf "%.0f", r / s }')
  reg_rate=$(awk -v r="$(wrk_field requests "$work/register.out")" -v s="$(wrk_field seconds "$work/register.out")" 'BEGIN { printf "%.0f", r / s }')
  p50=$(wrk_field p50_ms "$work/register.out")
  p99=$(wrk_field p99_ms "$work/register.out")
  acknowledged=$(wrk_field acknowledged "$work/register.out")
  refused=$(wrk_field refused "$work/register.out")
  sleep 0.5
  read -r stored distinct < <("${svc[@]}" admin --dir "$dir" --store "$store" list 100000000 |
    awk -F'\t' '{ n++; seen[$4] = 1 } END { printf "%d %d\n", n, length(seen) }')
  echo "service ($kind): $reg_rate registrations/s against $static_rate static requests/s of the same size: $(ratio "$reg_rate" "$static_rate") (goal: at least 0.25)"
  echo "service ($kind): latency at 100 connections: p50 $p50 ms, p99 $p99 ms (goal: p99 below 50 ms)"
  echo "service ($kind): $acknowledged acknowledged, $refused refused; stored $stored rows with $distinct distinct stamps (every acknowledged one once; at most 100 more were in flight at the end)"

  # The architecture's own ceiling: a libfcgi responder that answers a
  # constant reply with the same number of workers, on the same socket
  # behind the same nginx.
  local workers=${ZQ_WORKERS:-32} socket=$dir/run/zq-rankd.sock owner trivial_rate
  owner=$(stat -c %U "$socket")
  kill "$(cat "$dir/run/zq-rankd.pid")"
  for _ in $(seq 50); do kill -0 "$(cat "$dir/run/zq-rankd.pid")" 2>/dev/null || break; sleep 0.1; done
  rm -f "$socket"
  spawn-fcgi -s "$socket" -M 0600 -u "$owner" -U "$owner" -P "$work/trivial.pid" -- \
    "$top/build-bench/bench/trivial_responder" "$workers" >/dev/null
  next_registrations
  wrk -t2 -c100 -d"${seconds}s" --latency "${registrations[@]}" >"$work/trivial.out" 2>&1
  # libfcgi takes SIGTERM as "stop after the next request", which never
  # comes: the responder is killed outright once it has had a moment.
  local trivial_pid
  trivial_pid=$(cat "$work/trivial.pid")
  kill "$trivial_pid"
  for _ in $(seq 20); do kill -0 "$trivial_pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$trivial_pid" 2>/dev/null || true
  trivial_rate=$(awk -v r="$(wrk_field requests "$work/trivial.out")" -v s="$(wrk_field seconds "$work/trivial.out")" 'BEGIN { printf "%.0f", r / s }')
  echo "service ($kind): $reg_rate registrations/s against $trivial_rate replies/s of a trivial FastCGI responder with $workers workers behind the same nginx: $(ratio "$reg_rate" "$trivial_rate") (goal: at least $([ "$kind" = sqlite ] && echo 0.7 || echo 0.4); load $(load))"
  "${svc[@]}" stop --dir "$dir" >/dev/null 2>&1

  # What durability costs: the same registrations with SQLite's commits
  # not synced (synchronous=NORMAL, which a power loss can undo).
  if [ "$kind" = sqlite ]; then
    local normal_rate normal_p99
    ZQ_SQLITE_SYNCHRONOUS=NORMAL "${svc[@]}" start --dir "$dir-normal" --port $sport >/dev/null 2>&1 ||
      { echo "service: the service did not start" >&2; return 1; }
    next_registrations
    wrk -t2 -c100 -d"${seconds}s" --latency "${registrations[@]}" >"$work/normal.out" 2>&1
    normal_rate=$(awk -v r="$(wrk_field requests "$work/normal.out")" -v s="$(wrk_field seconds "$work/normal.out")" 'BEGIN { printf "%.0f", r / s }')
    normal_p99=$(wrk_field p99_ms "$work/normal.out")
    echo "service ($kind): durability: $reg_rate registrations/s with synchronous=FULL against $normal_rate with NORMAL: $(ratio "$reg_rate" "$normal_rate") (p99 $p99 ms against $normal_p99 ms)"
    "${svc[@]}" stop --dir "$dir-normal" >/dev/null 2>&1
  fi

  # The page behind a registration, with 100,000 names stored.
  local names=${ZQ_BENCH_NAMES:-100000} big=$work/service-$kind-big
  start_on_filled_store "$big" "$names" bench_big big || return 1
  sleep 1.5
  local i delays=() t0 t1 block reply
  for i in 1 2 3 4 5; do
    block=$("$top/build-bench/server/zq-make-block" --stamp "$(printf '26c311200000000%04x' "$i")" \
      --name "late$i" --comment "" --records "$((10 + i)),0,0")
    t0=$(now)
    reply=$(curl -s "http://127.0.0.1:$sport/cgi-bin/rank_zq.cgi?$block")
    [[ "$reply" == "*zq*00 "* ]] || { echo "service: registration refused: $reply" >&2; return 1; }
    for _ in $(seq 1000); do
      grep -q "\"name\":\"late$i\"" "$big/www/score/ranking.json" && break
      sleep 0.005
    done
    t1=$(now)
    delays+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.0f", (b - a) * 1000 }')")
    sleep 0.$((RANDOM % 9 + 1))
  done
  local worst write_ms
  worst=$(printf '%s\n' "${delays[@]}" | sort -n | tail -1)
  write_ms=$(grep -o 'written for change [0-9]* in [0-9.]* ms' "$big/logs/zq-rankd.log" | tail -5 |
    awk '{ s += $(NF - 1); n++ } END { printf "%.1f", s / n }')
  echo "service ($kind): with $names names stored, a registration reached the page in ${delays[*]} ms (worst $worst ms; goal: below 1000); one page write takes $write_ms ms"

  # Registrations while 40 clients read the deepest pages and search, against
  # registrations alone (10 connections each time).
  local alone_p99 busy_p99 big_pages small_pages big_players small_players
  next_registrations
  wrk -t1 -c10 -d"${seconds}s" --latency "${registrations[@]}" >"$work/alone.out" 2>&1
  wrk -t1 -c40 -d"${seconds}s" -s "$top/bench/service_pages.lua" "http://127.0.0.1:$sport" \
    -- "$names" both >"$work/readers.out" 2>&1 &
  local readers=$!
  next_registrations
  wrk -t1 -c10 -d"${seconds}s" --latency "${registrations[@]}" >"$work/busy.out" 2>&1
  wait "$readers"
  alone_p99=$(wrk_field p99_ms "$work/alone.out")
  busy_p99=$(wrk_field p99_ms "$work/busy.out")
  echo "service ($kind): registration p99 $busy_p99 ms while 40 clients read deep pages ($(wrk_field requests "$work/readers.out") requests, $(wrk_field errors "$work/readers.out") of them answered busy), against $alone_p99 ms without them: $(ratio "$busy_p99" "$alone_p99") (goal: within 2)"
  # From here on nginx's page cache is off, so that every request reaches
  # zq-rankd: what is measured is what the store's pages cost. (With it on,
  # the 1,000 names' few deep pages and names would mostly be answered from
  # nginx's copies, and their figure would say how often, not what a page
  # costs.)
  page_cache_off "$big"
  # What a deep page and a search cost with $names names against 1,000:
  # two connections, fewer than zq-rankd's page slots, so every request
  # gets its page.
  wrk -t1 -c2 -d"${seconds}s" -s "$top/bench/service_pages.lua" "http://127.0.0.1:$sport" \
    -- "$names" both >"$work/pages-big.out" 2>&1
  big_pages=$(awk -v r="$(wrk_field requests "$work/pages-big.out")" -v s="$(wrk_field seconds "$work/pages-big.out")" 'BEGIN { printf "%.0f", r / s }')
  # What a page costs with $names names: a page drawn from all of record
  # 1's, and one drawn from inside record 3's run of equal times (seven
  # tenths of the names), against page 1 (two connections each).
  local page_kind first_rate random_rate run_rate
  for page_kind in first random run; do
    wrk -t1 -c2 -d"${seconds}s" -s "$top/bench/service_pages.lua" "http://127.0.0.1:$sport" \
      -- "$names" "$page_kind" >"$work/pages-$page_kind.out" 2>&1
  done
  page_rate() { awk -v r="$(wrk_field requests "$1")" -v s="$(wrk_field seconds "$1")" 'BEGIN { printf "%.0f", r / s }'; }
  first_rate=$(page_rate "$work/pages-first.out")
  random_rate=$(page_rate "$work/pages-random.out")
  run_rate=$(page_rate "$work/pages-run.out")
  echo "service ($kind): with $names names, no page cache: page 1 $first_rate/s, a random page $random_rate/s, a page inside a run of $((names * 7 / 10)) equal times $run_rate/s; against page 1 a random page costs $(ratio "$first_rate" "$random_rate") times as much and a page in the run $(ratio "$first_rate" "$run_rate") (goal: within 1.5 each; load $(load))"
  # Players' pages, the same way (every request a name's page made anew).
  wrk -t1 -c2 -d"${seconds}s" -s "$top/bench/service_pages.lua" "http://127.0.0.1:$sport" \
    -- "$names" player >"$work/players-big.out" 2>&1
  big_players=$(awk -v r="$(wrk_field requests "$work/players-big.out")" -v s="$(wrk_field seconds "$work/players-big.out")" 'BEGIN { printf "%.0f", r / s }')
  # zq-admin backup of the big store while registrations stream in (100
  # connections): how long it takes, and the largest the write-ahead log
  # grows meanwhile, sampled every 20 ms.
  if [ "$kind" = sqlite ]; then
    local wal=$big/data/zq.sqlite-wal wal_peak=0 size backup_s stream_rate
    next_registrations
    wrk -t2 -c100 -d"${seconds}s" "${registrations[@]}" >"$work/backup-stream.out" 2>&1 &
    local stream=$!
    (while kill -0 "$stream" 2>/dev/null; do stat -c %s "$wal" 2>/dev/null; sleep 0.02; done) \
      >"$work/wal-sizes" &
    local sampler=$!
    sleep 2
    rm -rf "$big/backups"
    mkdir -p "$big/backups"
    chown "$(stat -c %U "$big/data")" "$big/backups"
    t0=$(now)
    "${svc[@]}" admin --dir "$big" backup "$big/backups/zq.sqlite" >/dev/null ||
      { echo "service: the backup failed" >&2; return 1; }
    t1=$(now)
    wait "$stream" "$sampler"
    wal_peak=$(sort -n "$work/wal-sizes" | tail -1)
    backup_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }')
    stream_rate=$(awk -v r="$(wrk_field requests "$work/backup-stream.out")" -v s="$(wrk_field seconds "$work/backup-stream.out")" 'BEGIN { printf "%.0f", r / s }')
    echo "service ($kind): zq-admin backup of $names names took $backup_s s under $stream_rate registrations/s; WAL peak $(awk -v b="${wal_peak:-0}" 'BEGIN { printf "%.1f", b / 1048576 }') MB (goal: below 64)"
  fi
  "${svc[@]}" stop --dir "$big" >/dev/null 2>&1
  local small=$work/service-$kind-small
  start_on_filled_store "$small" 1000 bench_small small || return 1
  page_cache_off "$small"
  sleep 0.5
  wrk -t1 -c2 -d"${seconds}s" -s "$top/bench/service_pages.lua" "http://127.0.0.1:$sport" \
    -- 1000 both >"$work/pages-small.out" 2>&1
  small_pages=$(awk -v r="$(wrk_field requests "$work/pages-small.out")" -v s="$(wrk_field seconds "$work/pages-small.out")" 'BEGIN { printf "%.0f", r / s }')
  echo "service ($kind): deep pages and searches: $big_pages/s with $names names against $small_pages/s with 1,000: each costs $(ratio "$small_pages" "$big_pages") times as much (goal: within 1.5; load $(load))"
  wrk -t1 -c2 -d"${seconds}s" -s "$top/bench/service_pages.lua" "http://127.0.0.1:$sport" \
    -- 1000 player >"$work/players-small.out" 2>&1
  small_players=$(awk -v r="$(wrk_field requests "$work/players-small.out")" -v s="$(wrk_field seconds "$work/players-small.out")" 'BEGIN { printf "%.0f", r / s }')
  echo "service ($kind): players' pages: $big_players/s with $names names against $small_players/s with 1,000: each costs $(ratio "$small_players" "$big_players") times as much (goal: within 1.5; load $(load)); $(wrk_field errors "$work/players-big.out") and $(wrk_field errors "$work/players-small.out") answered otherwise than 200"
  "${svc[@]}" stop --dir "$small" >/dev/null 2>&1
  if [ -n "$service_pg" ]; then
    "$top/server/tests/postgres_peer.sh" stop "$service_pg"
    service_pg=""
  fi
}

# Acceptance checks through squid at its defaults (persistent client
# connections on, so squid never closes after a reply) against the same
# checks straight to nginx: each ends once the reply's Content-Length has
# arrived, not at squid's close or a silence time-out.
bench_proxy() {
  local runs=20 squid_port
  squid_port=$(free_port)
  mkdir -p "$work/squid"
  "$top/tests/peers/squid.sh" start --dir "$work/squid" --port $squid_port \
    --upstream-port $port --defaults >/dev/null 2>&1 ||
    { echo "proxy: squid did not start" >&2; return 1; }
  local direct through
  direct=$("$top/build-bench/bench/http_get_bench" 127.0.0.1 $port /score/zq.txt $runs |
    sed 's/.*seconds=\([0-9.]*\).*/\1/')
  through=$("$top/build-bench/bench/http_get_bench" 127.0.0.1 $squid_port \
    "http://127.0.0.1:$port/score/zq.txt" $runs proxy | sed 's/.*seconds=\([0-9.]*\).*/\1/')
  "$top/tests/peers/squid.sh" stop --dir "$work/squid" >/dev/null 2>&1 || true
  echo "proxy: $runs checks through squid at its defaults in ${through} s, straight to" \
    "nginx in ${direct} s: $(ratio "$through" "$direct") times as long, each" \
    "$(awk -v t="$through" -v r=$runs 'BEGIN { printf "%.0f", t * 1000 / r }') ms" \
    "(goal: far below the 30 s silence time-out)"
}

selected=("$@")
[ ${#selected[@]} -gt 0 ] || selected=(throughput startup registration idle service proxy)
[ "$*" = service ] || start_nginx
for name in "${selected[@]}"; do
  if declare -F "bench_$name" >/dev/null; then
    "bench_$name"
  else
    echo "$name: not available in this build"
  fi
done

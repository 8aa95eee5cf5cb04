#!/bin/bash
# The deployment files in server/deploy, checked as far as a test can
# without installing them:
#
#   deployment_test.sh nginx     nginx -t accepts the site (in a scratch
#                                prefix), and the site, moved to a loopback
#                                port and a scratch folder, answers the
#                                tool's HTTP/0.9 absolute-URL request and a
#                                proxy's HTTP/1.1 request for its host name;
#                                as root, the guide's account, folder and
#                                admin lines run first, as written, on a
#                                copy of /etc without the service's account,
#                                and nginx's workers reach the responder's
#                                socket as www-data through its group; then
#                                the guide's own backup and restore
#                                commands, as written, as the service's user
#   deployment_test.sh limits    the site's limits count hosts: many
#                                addresses of one IPv6 /64 share one limit,
#                                other /64s and IPv4 addresses have their
#                                own; behind a reverse proxy, with the
#                                site's real-IP setting, two players are
#                                counted apart, and a header sent past the
#                                proxy is ignored; 150 addresses searching
#                                at their limits leave registrations and the
#                                static pages answered (needs a network namespace
#                                of its own: the site listens on all its
#                                addresses there)
#   deployment_test.sh systemd   systemd-analyze verify accepts the units,
#                                and security rates the responder's
#                                sandbox at most 3.0
#
# ZQ_RANKD and ZQ_ADMIN name the built programs.
set -uo pipefail

# As root, the nginx case runs the guide's account lines as written, as on a
# fresh machine: in a mount namespace of its own, over a copy of /etc that
# it may change (an overlay), so that this machine's accounts stay as they
# are.
if [ "${1-}" = nginx ] && [ "$(id -u)" = 0 ] && [ -z "${ZQ_DEPLOY_OWN_ETC-}" ]; then
  ZQ_DEPLOY_OWN_ETC=1 exec unshare --mount --propagation private -- "$0" "$@"
fi

here=$(cd "$(dirname "$0")" && pwd)
deploy=$here/../deploy
work=$(mktemp -d /tmp/zq-deploy-test.XXXXXX)
chmod 755 "$work"
failures=0
export PATH=$PATH:/usr/sbin

cleanup() {
  [ -f "$work/nginx.pid" ] && kill -QUIT "$(cat "$work/nginx.pid")" 2>/dev/null
  [ -f "$work/zq-rankd.pid" ] && kill "$(cat "$work/zq-rankd.pid")" 2>/dev/null
  sleep 0.2
  rm -rf "$work"
}
trap cleanup EXIT
# The shipped files, copied where the path has no blanks: nginx's and
# systemd's files name them unquoted, and a checkout may live in a path
# with spaces.
cp -r "$here/../deploy" "$work/deploy"
deploy=$work/deploy

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# The raw reply to a request sent as it is.
exchange() { # PORT REQUEST
  PYTHONPATH=$here python3 - "$1" "$2" <<'PY'
import sys
from raw_exchange import exchange
data = exchange(("127.0.0.1", int(sys.argv[1])),
                sys.argv[2].encode().decode("unicode_escape").encode("latin-1"))
sys.stdout.write(data.decode("utf-8", "replace"))
PY
}

# The headers that every reply of the site carries.
check_headers() { # WHAT REPLY_HEADER
  local h
  for h in "X-Content-Type-Options: nosniff" "Referrer-Policy: no-referrer" "X-Frame-Options: DENY" \
    "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'"; do
    grep -qiF "$h"$'\r' <<<"$2" || fail "$1: no \"$h\" in: $2"
  done
}

# An nginx main configuration around a site file, everything in $work;
# its workers run as WORKER_USER when given (and root can start them).
main_conf() { # SITE PORT [WORKER_USER]
  local worker_user=${3:-$(id -un) $(id -gn)}
  cat <<CONF
pid $work/nginx.pid;
error_log $work/error.log;
daemon on;
$([ "$(id -u)" = 0 ] && echo "user $worker_user;")
# Room for the limits case's 150 readers and their connections to
# zq-rankd, as the guide's worker_connections gives the real site.
events { worker_connections 1024; }
http {
  include /etc/nginx/mime.types;
  include $deploy/zq-ranking-limits-http.conf;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  # Any other host name on the same port gets nothing from the site.
  server { listen 127.0.0.1:$2 default_server; return 404; }
  include $1;
}
CONF
}

# The shipped site as the tests run it, everything else as shipped: its
# logs, its snippets and its page cache in $work, and each further sed
# expression given (its root, socket and ports). One derivation for every
# case, so that each runs the same site.
test_site() { # [SED_EXPRESSION]...
  local args=() e
  for e in "$@"; do args+=(-e "$e"); done
  sed -e "s|/var/log/nginx/|$work/logs/|" -e "s|/etc/nginx/snippets/|$deploy/|" \
    -e "s|/run/zq-ranking-pages|$work/tmp/pages|" "${args[@]}" \
    "$deploy/nginx-zq-ranking.conf"
}

case "${1-}" in
nginx)
  mkdir -p "$work/tmp" "$work/logs"
  # As it is, apart from where its logs go.
  test_site >"$work/site.conf"
  main_conf "$work/site.conf" 8 >"$work/nginx.conf"
  if ! out=$(nginx -t -p "$work" -c "$work/nginx.conf" -e "$work/error.log" 2>&1); then
    fail "nginx -t refuses the site: $out"
  fi

  # Working: on a free loopback port, with zq-rankd on a scratch socket.
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  # The service's folders as the guide makes them (its install lines, when
  # the test runs as root), owned by the service's account.
  root=$work/srv
  mkdir -p "$work/bin"
  cp "${ZQ_ADMIN:?}" "${ZQ_RANKD:?}" "$work/bin/"
  chmod 755 "$work/bin" "$work/bin"/*
  # The guide's lines, as written, for this scratch copy: its folders, its
  # programs and its user.
  guide_lines() { # FIRST_LINE_PATTERN LAST_LINE_PATTERN
    sed -n "/$1/,/$2/p" "$here/../README.md" | sed -n 's/^    \(.*\)$/\1/p' |
      sed -e "s|/var/lib/zq-ranking|$root|g" -e "s|/usr/local/bin/|$work/bin/|g" \
        -e "s|runuser -u zq-ranking --|${service_user:+runuser -u $service_user --}|g"
  }
  service_user=
  if [ "$(id -u)" = 0 ]; then
    service_user=zq-ranking
    # /etc as a fresh machine has it: without the service's account and
    # group, which test runs here may have made. Changes stay in the
    # overlay.
    mkdir -p "$work/etc-changes" "$work/etc-work"
    mount -t overlay overlay -o "lowerdir=/etc,upperdir=$work/etc-changes,workdir=$work/etc-work" /etc ||
      fail "no overlay over /etc"
    ! id zq-ranking >/dev/null 2>&1 || userdel -f zq-ranking >/dev/null 2>&1 || fail "userdel"
    ! getent group zq-ranking-web >/dev/null || groupdel zq-ranking-web || fail "groupdel"
    # The guide's account lines, every one as written.
    account_lines=$(guide_lines '^\*\*2\. Create' '^\*\*3\.' | grep -E '^(useradd|groupadd|usermod) ')
    [ "$(wc -l <<<"$account_lines")" = 3 ] || fail "the guide's account lines: $account_lines"
    while IFS= read -r line; do eval "$line" || fail "the guide's command: $line"; done <<<"$account_lines"
    id -nG www-data | grep -qw zq-ranking-web || fail "www-data is not in zq-ranking-web: $(id www-data)"
    folder_lines=$(guide_lines '^\*\*2\. Create' '^\*\*3\.' | grep '^install -d ')
    [ "$(wc -l <<<"$folder_lines")" -ge 3 ] || fail "the guide makes no folders: $folder_lines"
    while IFS= read -r line; do eval "$line" || fail "the guide's command: $line"; done <<<"$folder_lines"
    [ "$(stat -c '%U %a' "$root" "$root/www" "$root/www/score" "$root/data" "$root/backups" | tr '\n' ' ')" = \
      "root 755 root 755 zq-ranking 755 zq-ranking 750 zq-ranking 750 " ] ||
      fail "the guide's folders: $(stat -c '%n %U %a' "$root" "$root"/* "$root/www/score")"
  else
    mkdir -p "$root/data" "$root/www/score" "$root/backups"
  fi

  # Runs guide lines one by one; systemctl stands for the responder here.
  run_guide() { # LINES
    local line
    while IFS= read -r line; do
      eval "$line" >>"$work/guide.log" 2>&1 || fail "the guide's command: $line: $(tail -3 "$work/guide.log")"
    done <<<"$1"
  }
  # The socket as the guide's socket unit makes it: the service's, for the
  # web server's group only.
  start_rankd() {
    spawn-fcgi -s "$work/zq-rankd.sock" -P "$work/zq-rankd.pid" \
      ${service_user:+-u $service_user -g $service_user -U $service_user -G zq-ranking-web -M 0660} \
      -- "$work/bin/zq-rankd" \
      --data "$root/data" --score "$root/www/score" --workers 2 >/dev/null || fail "spawn-fcgi"
  }
  systemctl() {
    case "$1" in
      stop)
        local pid
        pid=$(cat "$work/zq-rankd.pid")
        kill "$pid"
        rm -f "$work/zq-rankd.pid"
        # Stopped means gone, as systemctl waits for it.
        for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        ! kill -0 "$pid" 2>/dev/null || fail "zq-rankd did not stop within 10 s" ;;
      start) start_rankd ;;
    esac
  }
  shopt -s expand_aliases
  # Step 2's alias and first zq-admin commands (eval expands the alias).
  admin_lines=$(guide_lines '^\*\*2\. Create' '^\*\*3\.' | grep 'zq-admin')
  grep -q '^alias zq-admin=' <<<"$admin_lines" || fail "the guide defines no zq-admin alias"
  run_guide "$admin_lines"
  start_rankd
  if [ -n "$service_user" ]; then
    [ "$(stat -c '%U %G %a' "$work/zq-rankd.sock")" = "zq-ranking zq-ranking-web 660" ] ||
      fail "the socket: $(stat -c '%U %G %a' "$work/zq-rankd.sock")"
    # Any other account is refused at the socket.
    runuser -u nobody -- python3 -c 'import socket, sys
s = socket.socket(socket.AF_UNIX)
try:
    s.connect(sys.argv[1])
except PermissionError:
    sys.exit(0)
sys.exit(1)' "$work/zq-rankd.sock" || fail "the socket lets nobody in"
  fi
  test_site "s|/var/lib/zq-ranking|$root|" "s|unix:/run/zq-rankd.sock|unix:$work/zq-rankd.sock|" \
    "s|listen 80;|listen 127.0.0.1:$port;|" "/listen \[::\]:80;/d" >"$work/site-test.conf"
  # nginx's workers as the guide's www-data, which reaches the socket only
  # through the group that the guide's usermod line gave it.
  main_conf "$work/site-test.conf" "$port" ${service_user:+"www-data www-data"} >"$work/nginx-test.conf"
  nginx -p "$work" -c "$work/nginx-test.conf" -e "$work/error.log" || fail "nginx start"
  for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done

  block=$("${ZQ_MAKE_BLOCK:?}" --name alice --comment "" --records 5,6,7 --form data)
  target="cgi-bin/rank_zq.cgi?name=zq&data=$block"
  reply=$(exchange "$port" 'GET http://ranking.example.org/score/zq.txt\r\n')
  [ "$reply" = '*zq*00' ] || fail "HTTP/0.9 marker: $reply"
  reply=$(exchange "$port" "GET http://ranking.example.org/$target\\r\\n")
  [ "$reply" = "*zq*00 registered as entry 1" ] || fail "HTTP/0.9 registration: $reply"
  reply=$(exchange "$port" "GET http://ranking.example.org/$target HTTP/1.1\\r\\nHost: ranking.example.org\\r\\nConnection: close\\r\\n\\r\\n")
  grep -q "^HTTP/1.1 200 OK" <<<"$reply" || fail "proxied registration: $reply"
  grep -q "^Content-Length: 37" <<<"${reply//$'\r'/}" || fail "proxied registration's length: $reply"
  grep -qF "*zq*00 already registered as entry 1" <<<"$reply" || fail "proxied registration: $reply"
  reply=$(exchange "$port" 'GET http://other.example.org/score/zq.txt\r\n')
  [ -z "$reply" ] || grep -q "404" <<<"$reply" || fail "another host name: $reply"
  # The page is written within a second or so of the registration.
  for _ in $(seq 100); do
    reply=$(exchange "$port" 'GET /score/ HTTP/1.0\r\nHost: ranking.example.org\r\n\r\n')
    grep -q "<td class=\"name\"><a href=\"player?name=alice\">alice</a></td>" <<<"$reply" && break
    sleep 0.1
  done
  grep -q "<td class=\"name\"><a href=\"player?name=alice\">alice</a></td>" <<<"$reply" || fail "the page, 10 s after the registration: $reply"
  reply=$(exchange "$port" 'GET /score/ranking.json HTTP/1.0\r\nHost: ranking.example.org\r\n\r\n')
  grep -q "Content-Type: application/json" <<<"$reply" || fail "ranking.json: $reply"
  reply=$(exchange "$port" 'GET /score/find?name=alice HTTP/1.0\r\nHost: ranking.example.org\r\n\r\n')
  grep -q "「alice」の順位" <<<"$reply" || fail "the search: $reply"
  reply=$(exchange "$port" 'GET /score/player?name=alice HTTP/1.0\r\nHost: ranking.example.org\r\n\r\n')
  grep -q "「alice」の記録" <<<"$reply" || fail "the player's page: $reply"
  reply=$(exchange "$port" 'GET /score/feed.atom HTTP/1.0\r\nHost: ranking.example.org\r\n\r\n')
  grep -qi "^Content-Type: application/atom+xml" <<<"$reply" && grep -q "player?name=alice" <<<"$reply" ||
    fail "the feed of new records: $reply"

  # The headers of every reply: static, from zq-rankd, and refusals.
  for path in /score/ /score/ranking.json /score/zq.txt "/score/find?name=alice" \
    "/score/player?name=alice" "/score/player?name=nobody" /score/feed.atom \
    "/score/list?record=1&page=9" "/score/list?record=x" /cgi-bin/rank_zq.cgi /nothing; do
    reply=$(exchange "$port" "GET $path HTTP/1.0\r\nHost: ranking.example.org\r\n\r\n" | sed '/^\r$/q')
    check_headers "$path" "$reply"
  done
  reply=$(exchange "$port" 'GET /score/ HTTP/1.0\r\nHost: ranking.example.org\r\n\r\n' | sed '/^\r$/q')
  grep -qi "^Cache-Control: no-cache" <<<"$reply" || fail "the page is not fetched afresh: $reply"

  # The guide's backup, a registration after it, then the guide's restore:
  # the store and the page are the backup's again. The backup's name is the
  # one that the guide's restore line names.
  date() { echo 2026-12-12; }
  backup=$(guide_lines '^\*\*Backups\.\*\*' '^To restore' | grep 'zq-admin backup')
  restore=$(guide_lines '^To restore' '^The test' | grep .)
  [ -n "$backup" ] && [ "$(wc -l <<<"$restore")" -ge 3 ] || fail "the guide's backup steps: $backup $restore"
  run_guide "$backup"
  [ -f "$root/backups/zq-2026-12-12.sqlite" ] || fail "no backup in $root/backups"
  [ -z "$service_user" ] || [ "$(stat -c %U "$root/backups/zq-2026-12-12.sqlite")" = "$service_user" ] ||
    fail "the backup is not the service user's"
  bob_block=$("$ZQ_MAKE_BLOCK" --stamp 98b031405090fa0002b --name bob --comment "" \
    --records 1,2,3 --form data)
  reply=$(exchange "$port" "GET http://ranking.example.org/cgi-bin/rank_zq.cgi?name=zq&data=$bob_block\\r\\n")
  [[ $reply == "*zq*00 registered as entry "* ]] || fail "registration after the backup: $reply"
  run_guide "$restore"
  count=$(sqlite3 "$root/data/zq.sqlite" "SELECT count(*) FROM registration")
  [ "$count" = 1 ] || fail "after the restore the store holds $count registrations, not 1"
  reply=$(exchange "$port" 'GET /score/ HTTP/1.0\r\nHost: ranking.example.org\r\n\r\n')
  grep -q "<td class=\"name\"><a href=\"player?name=alice\">alice</a></td>" <<<"$reply" && ! grep -q "<td class=\"name\"><a href=\"player?name=bob\">bob</a></td>" <<<"$reply" ||
    fail "the page after the restore: $reply"
  reply=$(exchange "$port" "GET http://ranking.example.org/$target\\r\\n")
  [ "$reply" = "*zq*00 already registered as entry 1" ] || fail "the restored service: $reply"

  # With the responder down: a registration gets the service's reply form,
  # a search and a player's page asked for before come from the page cache.
  reply=$(exchange "$port" 'GET /score/find?name=alice HTTP/1.0\r\nHost: ranking.example.org\r\n\r\n')
  reply=$(exchange "$port" 'GET /score/player?name=alice HTTP/1.0\r\nHost: ranking.example.org\r\n\r\n')
  systemctl stop
  reply=$(exchange "$port" "GET /$target HTTP/1.0\r\nHost: ranking.example.org\r\n\r\n")
  grep -q "^HTTP/1.1 503" <<<"$reply" && grep -q '^\*zq\*03 the responder is not running$' <<<"$reply" ||
    fail "a registration while the responder is down: $reply"
  grep -qi "^Retry-After: 1"$'\r' <<<"$reply" || fail "no Retry-After while the responder is down: $reply"
  check_headers "the responder-down reply" "$(sed '/^\r$/q' <<<"$reply")"
  reply=$(exchange "$port" 'GET /score/find?name=alice HTTP/1.0\r\nHost: ranking.example.org\r\n\r\n')
  grep -q "「alice」の順位" <<<"$reply" || fail "the kept search while the responder is down: $reply"
  reply=$(exchange "$port" 'GET /score/player?name=alice HTTP/1.0\r\nHost: ranking.example.org\r\n\r\n')
  grep -q "「alice」の記録" <<<"$reply" || fail "the kept player's page while the responder is down: $reply"
  ;;

limits)
  if [ "$(ip -o link show | wc -l)" != 1 ]; then
    echo "SKIPPED: needs a network namespace of its own (the site listens on every address)"
    exit 0
  fi
  # Addresses for the clients, all on loopback: one /64 for many, a
  # neighbouring /64, and IPv4 ones.
  for i in $(seq 1 40); do
    ip -6 addr add "2001:db8:1:2:$(printf '%x' $((i * 977))):0:$i:$((i % 3))/128" dev lo nodad
  done
  ip -6 addr add 2001:db8:1:2::1/128 dev lo nodad
  ip -6 addr add 2001:db8:1:3::1/128 dev lo nodad
  ip -6 addr add 2001:db8::7/128 dev lo nodad
  ip -6 addr add 2001:db8::1:0:0:8/128 dev lo nodad
  ip -6 addr add 2001:db8:0:1::8/128 dev lo nodad
  # One /48 from which a host sends from 40 of its /64s, and another /48.
  for i in $(seq 1 40); do
    ip -6 addr add "2001:db8:5:$(printf '%x' $((i * 1531))):$i::1/128" dev lo nodad
  done
  ip -6 addr add 2001:db8:6::1/128 dev lo nodad
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  proxy_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  mkdir -p "$work/tmp" "$work/logs" "$work/data" "$work/www/score"
  "${ZQ_ADMIN:?}" --data "$work/data" --score "$work/www/score" init >/dev/null &&
    "$ZQ_ADMIN" --data "$work/data" --score "$work/www/score" open >/dev/null || fail "zq-admin"
  spawn-fcgi -s "$work/zq-rankd.sock" -P "$work/zq-rankd.pid" -- "${ZQ_RANKD:?}" \
    --data "$work/data" --score "$work/www/score" --workers 4 >/dev/null || fail "spawn-fcgi"
  # The site on every address of this namespace, with its real-IP setting
  # naming the proxy (127.0.0.5), as the guide says.
  test_site "s|/var/lib/zq-ranking/www|$work/www|" "s|unix:/run/zq-rankd.sock|unix:$work/zq-rankd.sock|" \
    "s|listen 80;|listen $port;|" "s|listen \[::\]:80;|listen [::]:$port;|" \
    "s|#set_real_ip_from 192.0.2.0/24;|set_real_ip_from 127.0.0.5;|" \
    "s|#real_ip_header |real_ip_header |" >"$work/site.conf"
  grep -q "^    set_real_ip_from 127.0.0.5;" "$work/site.conf" && grep -q "^    real_ip_header " "$work/site.conf" ||
    fail "the site has no real-IP setting to turn on"
  # The reverse proxy: another nginx server that passes the player's
  # address on, as a proxy or CDN does.
  # A second one, listening on both IP versions in one socket as many
  # proxies do, passes an IPv4 player's address in its IPv6 form
  # (::ffff:192.0.2.1).
  mapped_proxy_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  proxy_server() { # LISTEN_PORT FORWARDED_FOR
    cat <<CONF
server {
  listen 127.0.0.5:$1;
  location / {
    proxy_pass http://127.0.0.20:$port;
    proxy_bind 127.0.0.5;
    proxy_set_header Host ranking.example.org;
    proxy_set_header X-Forwarded-For $2;
  }
}
CONF
  }
  { proxy_server "$proxy_port" '$proxy_add_x_forwarded_for'
    proxy_server "$mapped_proxy_port" '::ffff:$remote_addr'; } >"$work/proxy.conf"
  { main_conf "$work/site.conf" "$port" | sed '$d'; echo "  include $work/proxy.conf;"; echo "}"; } >"$work/nginx.conf"
  nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log" || fail "nginx start: $(tail -3 "$work/error.log")"
  for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done

  out=$(PYTHONPATH=$here python3 - "$port" "$proxy_port" "$mapped_proxy_port" <<'PY'
import ipaddress, os, subprocess, sys
from raw_exchange import exchange
port, proxy_port, mapped_proxy_port = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
serial = [0]
def query():
    serial[0] += 1
    n = serial[0]
    return subprocess.check_output(
        [os.environ["ZQ_MAKE_BLOCK"], "--stamp", "98b0314050900%06x" % n, "--name", "p%05d" % n,
         "--comment", "", "--records", "%d,0,0" % (1000 + n)], text=True).strip()
def status_of(source, to, request):
    # The status code of REQUEST, sent from SOURCE to the address TO.
    return int(exchange(to, request.encode(), source).split()[1])
def register(source, to=None, forwarded=None):
    # 127.0.0.1 has a default server of its own (main_conf): the site is
    # reached on any other address.
    site = ("::1" if ":" in source else "127.0.0.20", port)
    extra = "X-Forwarded-For: %s\r\n" % forwarded if forwarded else ""
    return status_of(source, to or site,
                     "GET /cgi-bin/rank_zq.cgi?%s HTTP/1.0\r\nHost: ranking.example.org\r\n%s\r\n"
                     % (query(), extra))
def flood(sources, count, **kw):
    codes = [register(sources[i % len(sources)], **kw) for i in range(count)]
    return codes.count(200), codes.count(429)
# The burst (10) passes, and the rate may let one or two more through.
def report(what, r, counted_apart_after):
    print(what, r, "limited" if 10 <= r[0] <= 13 else "unlimited",
          "apart" if counted_apart_after == 200 else "shared (%d)" % counted_apart_after)
lo64 = [a for a in open("/proc/net/if_inet6").read().split() if a.startswith("20010db800010002")]
group = sorted({str(ipaddress.ip_address(int(h, 16))) for h in lo64})
print("addresses of one /64:", len(group))
report("one /64", flood(group, 40), register("2001:db8:1:3::1"))
# Compressed forms whose zeros reach into the first four groups: 2001:db8::7
# and 2001:db8::1:0:0:8 are both of 2001:db8:0:0::/64, 2001:db8:0:1::8 not.
report("2001:db8::/64", flood(["2001:db8::7", "2001:db8::1:0:0:8"], 40), register("2001:db8:0:1::8"))
report("IPv4", flood(["127.0.0.2"], 40), register("127.0.0.3"))
proxy = ("127.0.0.5", proxy_port)
report("behind the proxy", flood(["127.0.0.6"], 40, to=proxy), register("127.0.0.7", to=proxy))
forged = [register("127.0.0.8", forwarded="10.9.%d.%d" % (i // 200, i % 200)) for i in range(40)]
report("a forged header past the proxy", (forged.count(200), forged.count(429)), register("127.0.0.9"))
forged = [register("127.0.0.10", to=proxy, forwarded="10.8.0.%d" % i) for i in range(40)]
report("a forged header through the proxy", (forged.count(200), forged.count(429)), register("127.0.0.11", to=proxy))
mapped = ("127.0.0.5", mapped_proxy_port)
report("IPv4 in IPv6 form", flood(["127.0.0.12"], 40, to=mapped), register("127.0.0.13", to=mapped))
# A /48 is one site: its /64s share a larger limit (a burst of 50).
lo48 = [a for a in open("/proc/net/if_inet6").read().split() if a.startswith("20010db80005")]
site = sorted({str(ipaddress.ip_address(int(h, 16))) for h in lo48})
print("/64s of one /48:", len({ipaddress.ip_address(a).exploded[:19] for a in site}))
# The blocks are made first, so that the flood takes little time; the rate
# (one a second) lets through one more for each second that it takes.
import time
queries = [query() for _ in range(100)]
site_address = ("::1", port)
started = time.time()
codes = [status_of(site[i % len(site)], site_address,
                   "GET /cgi-bin/rank_zq.cgi?%s HTTP/1.0\r\nHost: ranking.example.org\r\n\r\n" % q)
         for i, q in enumerate(queries)]
r = (codes.count(200), codes.count(429))
print("one /48", r, "limited" if 50 <= r[0] <= 51 + int(time.time() - started) else "unlimited",
      "apart" if register("2001:db8:6::1") == 200 else "shared")

# 150 addresses, each asking for searches at its own limit (5 a second, each
# a name never asked before, so that no kept copy serves it), for 4 seconds;
# meanwhile a bystander registers and reads the static page.
import threading, time
def get(source, path):
    return status_of(source, ("127.0.0.20", port),
                     "GET %s HTTP/1.0\r\nHost: ranking.example.org\r\n\r\n" % path)
pages = {}
lock = threading.Lock()
def reader(k):
    source = "127.0.%d.%d" % (100 + k // 200, 1 + k % 200)
    end = time.time() + 4
    n = 0
    while time.time() < end:
        code = get(source, "/score/find?name=r%d-%d" % (k, n))
        n += 1
        with lock:
            pages[code] = pages.get(code, 0) + 1
        time.sleep(0.2)
readers = [threading.Thread(target=reader, args=(k,)) for k in range(150)]
for t in readers:
    t.start()
time.sleep(1)
bystander = [register("127.0.0.30") for _ in range(8)]
static = [get("127.0.0.30", p) for p in ["/score/", "/score/ranking.json", "/score/zq.txt"] * 5]
for t in readers:
    t.join()
print("readers' searches", sorted(pages.items()))
print("bystander registrations", sorted(set(bystander)), "static", sorted(set(static)))
PY
)
  echo "$out"
  grep -q "^addresses of one /64: 41$" <<<"$out" || fail "the addresses of one /64 are not all there"
  grep -q "^/64s of one /48: 40$" <<<"$out" || fail "the /64s of one /48 are not all there"
  grep -q "^bystander registrations \[200\] static \[200\]$" <<<"$out" ||
    fail "150 readers at their limits kept a bystander out: $(grep '^bystander' <<<"$out")"
  for what in "one /64" "2001:db8::/64" "IPv4" "behind the proxy" "a forged header past the proxy" \
    "a forged header through the proxy" "IPv4 in IPv6 form" "one /48"; do
    line=$(grep "^$what (" <<<"$out")
    grep -q ") limited apart$" <<<"$line" || fail "$what: $line"
  done
  ;;

systemd)
  if ! command -v systemd-analyze >/dev/null; then
    echo "SKIPPED: systemd-analyze is not installed"
    exit 0
  fi
  # The units as they are, apart from the program's path (verify wants an
  # executable there).
  for unit in zq-rankd.socket zq-rankd.service; do
    sed "s|/usr/local/bin/zq-rankd|$work/zq-rankd|" "$deploy/$unit" >"$work/$unit"
  done
  cp "${ZQ_RANKD:?}" "$work/zq-rankd"
  # Documentation= names the manual pages that the install step puts in
  # place; verify asks man for each, here from a scratch manual folder.
  mkdir -p "$work/man/man8"
  cp "$here/../man/zq-rankd.8" "$here/../man/zq-admin.8" "$work/man/man8/"
  out=$(MANPATH=$work/man systemd-analyze verify "$work/zq-rankd.socket" "$work/zq-rankd.service" 2>&1)
  status=$?
  # It warns about unknown keys and broken dependencies without failing.
  if [ $status -ne 0 ] || [ -n "$out" ]; then
    fail "systemd-analyze verify: status $status: $out"
  fi
  # The responder's sandbox: what a flaw in it would get, as systemd rates
  # it (0 to 10; 3 and below is "OK").
  out=$(systemd-analyze security --offline=true --threshold=30 "$work/zq-rankd.service" 2>&1) ||
    fail "the responder's sandbox: $(grep -e '^✗' -e 'Overall' <<<"$out")"
  ;;

*)
  echo "usage: deployment_test.sh nginx|limits|systemd" >&2
  exit 2
  ;;
esac

if [ $failures -gt 0 ]; then
  echo "$1: $failures checks failed" >&2
  exit 1
fi
echo "$1: passed"

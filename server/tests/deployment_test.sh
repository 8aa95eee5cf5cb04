#!/bin/bash
# The deployment files in server/deploy, checked as far as a test can
# without installing them:
#
#   deployment_test.sh nginx     nginx -t accepts the site (in a scratch
#                                prefix), and the site, moved to a loopback
#                                port and a scratch folder, answers the
#                                tool's HTTP/0.9 absolute-URL request and a
#                                proxy's HTTP/1.1 request for its host name;
#                                then the guide's own backup and restore
#                                commands, as written, as the service's user
#   deployment_test.sh systemd   systemd-analyze verify accepts the units
#
# ZQ_RANKD and ZQ_ADMIN name the built programs.
set -uo pipefail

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

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# The raw reply to a request sent as it is.
exchange() { # PORT REQUEST
  python3 - "$1" "$2" <<'PY'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=20)
s.sendall(sys.argv[2].encode().decode("unicode_escape").encode("latin-1"))
data = b""
while True:
    chunk = s.recv(65536)
    if not chunk:
        break
    data += chunk
sys.stdout.write(data.decode("utf-8", "replace"))
PY
}

# An nginx main configuration around a site file, everything in $work.
main_conf() { # SITE PORT
  cat <<CONF
pid $work/nginx.pid;
error_log $work/error.log;
daemon on;
$([ "$(id -u)" = 0 ] && echo "user $(id -un) $(id -gn);")
events { worker_connections 64; }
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

case "${1-}" in
nginx)
  mkdir -p "$work/tmp" "$work/logs"
  # As it is, apart from where its logs go.
  sed -e "s|/var/log/nginx/|$work/logs/|" \
    -e "s|/etc/nginx/snippets/|$deploy/|" "$deploy/nginx-zq-ranking.conf" >"$work/site.conf"
  main_conf "$work/site.conf" 8 >"$work/nginx.conf"
  if ! out=$(nginx -t -p "$work" -c "$work/nginx.conf" -e "$work/error.log" 2>&1); then
    fail "nginx -t refuses the site: $out"
  fi

  # Working: on a free loopback port, with zq-rankd on a scratch socket.
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  # The service's folders as the guide makes them, owned by the service's
  # user: nobody here, when the test runs as root.
  root=$work/srv
  mkdir -p "$root/data" "$root/www/score" "$root/backups" "$work/bin"
  cp "${ZQ_ADMIN:?}" "${ZQ_RANKD:?}" "$work/bin/"
  chmod 755 "$work/bin" "$work/bin"/*
  service_user=
  if [ "$(id -u)" = 0 ]; then
    service_user=nobody
    chown -R "$service_user:" "$root"
  fi

  # The guide's lines, as written, for this scratch copy: its folders, its
  # programs and its user.
  guide_lines() { # FIRST_LINE_PATTERN LAST_LINE_PATTERN
    sed -n "/$1/,/$2/p" "$here/../README.md" | sed -n 's/^    \(.*\)$/\1/p' |
      sed -e "s|/var/lib/zq-ranking|$root|g" -e "s|/usr/local/bin/|$work/bin/|g" \
        -e "s|runuser -u zq-rank --|${service_user:+runuser -u $service_user --}|g"
  }
  # Runs guide lines one by one; systemctl stands for the responder here.
  run_guide() { # LINES
    local line
    while IFS= read -r line; do
      eval "$line" >>"$work/guide.log" 2>&1 || fail "the guide's command: $line: $(tail -3 "$work/guide.log")"
    done <<<"$1"
  }
  start_rankd() {
    spawn-fcgi -s "$work/zq-rankd.sock" -P "$work/zq-rankd.pid" \
      ${service_user:+-u $service_user} -- "$work/bin/zq-rankd" \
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
  admin_lines=$(guide_lines '^\*\*2\. Create a user' '^\*\*3\.' | grep 'zq-admin')
  grep -q '^alias zq-admin=' <<<"$admin_lines" || fail "the guide defines no zq-admin alias"
  run_guide "$admin_lines"
  start_rankd
  sed -e "s|/var/log/nginx/|$work/logs/|" -e "s|/var/lib/zq-ranking|$root|" \
    -e "s|unix:/run/zq-rankd.sock|unix:$work/zq-rankd.sock|" \
    -e "s|listen 80;|listen 127.0.0.1:$port;|" -e "/listen \[::\]:80;/d" \
    -e "s|/etc/nginx/snippets/|$deploy/|" \
    "$deploy/nginx-zq-ranking.conf" >"$work/site-test.conf"
  main_conf "$work/site-test.conf" "$port" >"$work/nginx-test.conf"
  nginx -p "$work" -c "$work/nginx-test.conf" -e "$work/error.log" || fail "nginx start"
  for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done

  block=$(python3 -c '
import struct
b = bytearray(128)
b[0:19] = b"98b031405090fa0002a"; b[20:25] = b"alice"; b[68:80] = struct.pack("<3I", 5, 6, 7)
print("".join("%%%02X" % x for x in b))')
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
    grep -q "<td class=\"name\">alice</td>" <<<"$reply" && break
    sleep 0.1
  done
  grep -q "<td class=\"name\">alice</td>" <<<"$reply" || fail "the page, 10 s after the registration: $reply"
  reply=$(exchange "$port" 'GET /score/ranking.json HTTP/1.0\r\nHost: ranking.example.org\r\n\r\n')
  grep -q "Content-Type: application/json" <<<"$reply" || fail "ranking.json: $reply"
  reply=$(exchange "$port" 'GET /score/find?name=alice HTTP/1.0\r\nHost: ranking.example.org\r\n\r\n')
  grep -q "「alice」の順位" <<<"$reply" || fail "the search: $reply"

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
  bob_block=$(python3 -c '
import struct
b = bytearray(128)
b[0:19] = b"98b031405090fa0002b"; b[20:23] = b"bob"; b[68:80] = struct.pack("<3I", 1, 2, 3)
print("".join("%%%02X" % x for x in b))')
  reply=$(exchange "$port" "GET http://ranking.example.org/cgi-bin/rank_zq.cgi?name=zq&data=$bob_block\\r\\n")
  [[ $reply == "*zq*00 registered as entry "* ]] || fail "registration after the backup: $reply"
  run_guide "$restore"
  count=$(sqlite3 "$root/data/zq.sqlite" "SELECT count(*) FROM registration")
  [ "$count" = 1 ] || fail "after the restore the store holds $count registrations, not 1"
  reply=$(exchange "$port" 'GET /score/ HTTP/1.0\r\nHost: ranking.example.org\r\n\r\n')
  grep -q "<td class=\"name\">alice</td>" <<<"$reply" && ! grep -q "<td class=\"name\">bob</td>" <<<"$reply" ||
    fail "the page after the restore: $reply"
  reply=$(exchange "$port" "GET http://ranking.example.org/$target\\r\\n")
  [ "$reply" = "*zq*00 already registered as entry 1" ] || fail "the restored service: $reply"
  ;;

systemd)
  if ! command -v systemd-analyze >/dev/null; then
    echo "SKIPPED: systemd-analyze is not installed"
    exit 0
  fi
  # The units as they are, apart from the program's path (verify wants an
  # executable there).
  for unit in zq-rankd.socket zq-rankd.service; do
    sed "s|/usr/local/bin/zq-rankd|${ZQ_RANKD:?}|" "$deploy/$unit" >"$work/$unit"
  done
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
  ;;

*)
  echo "usage: deployment_test.sh nginx|systemd" >&2
  exit 2
  ;;
esac

if [ $failures -gt 0 ]; then
  echo "$1: $failures checks failed" >&2
  exit 1
fi
echo "$1: passed"

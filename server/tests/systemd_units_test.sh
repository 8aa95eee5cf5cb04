#!/bin/bash
# The deployment guide's steps 2 to 4, every line as written, on a machine
# as fresh as a test can make one, with systemd as its service manager:
# systemd runs as the first process of PID, mount and network namespaces
# of its own, over an overlay of /etc without the service's account and
# group, with /usr/local, /var and /run of its own. One small tmpfs, "the
# disk", holds /var/lib/zq-ranking, /var/log and /var/lib/nginx. Then:
#   - the first registration starts zq-rankd through its socket and is
#     stored and shown on the page, from nginx as the guide installs it;
#   - a responder killed with SIGKILL is started again by systemd, and the
#     next registration is stored;
#   - the guide's backup, and its restore with the real units;
#   - with the disk full to the last byte, the units and nginx stopped and
#     started again: the page, ranking.json and the marker are served and a
#     registration gets *zq*03; once there is room again, it is stored.
#
#   systemd_units_test.sh     (ZQ_RANKD, ZQ_ADMIN and ZQ_MAKE_BLOCK name the
#                              programs; needs root)
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)

# Inside the new namespaces, before systemd: the machine's own folders.
# systemd cleans /tmp when it boots (tmpfiles), so it gets a /tmp of its
# own, and the test's folder is reached as /var/zq-test.
if [ "${1-}" = --boot ]; then
  work=$2
  mount -t overlay overlay -o "lowerdir=/etc,upperdir=$work/etc,workdir=$work/etc-work" /etc &&
    mount -t overlay overlay -o "lowerdir=/var,upperdir=$work/var,workdir=$work/var-work" /var &&
    mount -t overlay overlay -o "lowerdir=/usr/local,upperdir=$work/local,workdir=$work/local-work" /usr/local &&
    mkdir -p /var/zq-test && mount --bind "$work" /var/zq-test &&
    mount -t tmpfs tmpfs /tmp && mount -t tmpfs tmpfs /run || exit 1
  mount -t tmpfs -o size=16m tmpfs /var/zq-test/disk || exit 1
  for folder in lib/zq-ranking log lib/nginx; do
    mkdir -p "/var/zq-test/disk/$folder" "/var/$folder"
    mount --bind "/var/zq-test/disk/$folder" "/var/$folder" || exit 1
  done
  mkdir -p /var/log/nginx
  ip link set lo up
  # Nothing of the machine's own is cleaned or set up again.
  for unit in systemd-tmpfiles-setup.service systemd-tmpfiles-clean.service \
    systemd-tmpfiles-clean.timer systemd-tmpfiles-setup-dev.service; do
    ln -sf /dev/null "/etc/systemd/system/$unit"
  done
  # A fresh machine has neither the service's account nor its group.
  ! id zq-ranking >/dev/null 2>&1 || userdel -f zq-ranking
  ! getent group zq-ranking-web >/dev/null || groupdel zq-ranking-web
  cp /var/zq-test/bin/zq-rankd /var/zq-test/bin/zq-admin /usr/local/bin/
  # Boots to this target only: the journal, and whatever the guide starts.
  printf '[Unit]\nDescription=the deployment test\nWants=systemd-journald.socket\n' \
    >/etc/systemd/system/zq-deployment-test.target
  exec env container=zq-deployment-test /lib/systemd/systemd --system \
    --unit=zq-deployment-test.target --log-target=null
fi

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# The test's steps, run inside the namespaces (nsenter) once systemd runs.
if [ "${1-}" = --steps ]; then
  work=/var/zq-test
  failures=0
  cd "$work/checkout" || exit 1
  export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
  ZQ_MAKE_BLOCK=$work/bin/zq-make-block
  # The guide's indented lines between two of its paragraphs.
  guide_lines() { # FIRST_LINE_PATTERN LAST_LINE_PATTERN
    sed -n "/$1/,/$2/p" "$here/../README.md" | sed -n 's/^    \(.*\)$/\1/p'
  }
  shopt -s expand_aliases
  run_guide() { # LINES
    local line
    while IFS= read -r line; do
      echo "# $line" >>"$work/guide.log"
      eval "$line" >>"$work/guide.log" 2>&1 </dev/null ||
        fail "the guide's command: $line: $(tail -3 "$work/guide.log")"
    done <<<"$1"
  }
  for step in '2\. Create:3\.' '3\. Install:4\.' '4\. Install:Behind a reverse'; do
    run_guide "$(guide_lines "^\*\*${step%%:*}" "^\*\*${step#*:}")"
  done
  [ "$failures" = 0 ] || exit 1

  host=your.host.name
  # One request as the tool sends it, HTTP/0.9 with an absolute URL: the
  # reply's first line.
  tool_get() { # PATH
    PYTHONPATH=$here timeout 30 python3 - "http://$host$1" <<'PY'
import sys
from raw_exchange import exchange
reply = exchange(("127.0.0.1", 80), b"GET " + sys.argv[1].encode() + b"\r\n")
print(reply.decode("utf-8", "replace").split("\n")[0])
PY
  }
  # A page as a browser gets it: the status line and the body.
  page() { # PATH
    timeout 30 python3 - "$1" "$host" <<'PY'
import http.client, sys
c = http.client.HTTPConnection("127.0.0.1", 80, timeout=20)
c.request("GET", sys.argv[1], headers={"Host": sys.argv[2]})
r = c.getresponse()
print(r.status)
print(r.read().decode("utf-8", "replace"))
PY
  }
  registration() { # NAME STAMP
    echo "/cgi-bin/rank_zq.cgi?name=zq&data=$("$ZQ_MAKE_BLOCK" --stamp "$2" --name "$1" \
      --comment "" --records 5,6,7 --form data)"
  }
  # Waits up to 10 s for PATH to hold TEXT.
  page_shows() { # PATH TEXT
    local _
    for _ in $(seq 50); do
      page "$1" | grep -qF "$2" && return 0
      sleep 0.2
    done
    return 1
  }

  reply=$(tool_get "$(registration alice 98b031405090fa0001b)")
  [[ $reply == "*zq*00 registered as entry 1" ]] || fail "the first registration: $reply"
  systemctl is-active --quiet zq-rankd.service || fail "the socket did not start zq-rankd.service"
  page_shows /score/ 'player?name=alice">alice</a>' || fail "the page does not show alice"

  # SIGKILL: systemd starts the responder again, and the next registration
  # is stored.
  pid=$(systemctl show -p MainPID --value zq-rankd.service)
  kill -9 "$pid"
  for _ in $(seq 100); do
    new=$(systemctl show -p MainPID --value zq-rankd.service)
    [ "$new" != 0 ] && [ "$new" != "$pid" ] && break
    sleep 0.1
  done
  reply=$(tool_get "$(registration bob 98b031405090fa0002b)")
  [[ $reply == "*zq*00 registered as entry 2" ]] || fail "the registration after a SIGKILL: $reply"
  [ "$(systemctl show -p NRestarts --value zq-rankd.service)" -ge 1 ] ||
    fail "systemd did not restart zq-rankd: $(systemctl status zq-rankd.service 2>&1 | tail -5)"
  page_shows /score/ 'player?name=bob">bob</a>' || fail "the page does not show bob"

  # The guide's backup, a registration after it, then the guide's restore
  # with the real units: the store and the page are the backup's again.
  # The backup is named as the restore line names it.
  date() { echo 2026-12-12; }
  run_guide "$(guide_lines '^\*\*Backups\.\*\*' '^To restore' | grep 'zq-admin backup')"
  reply=$(tool_get "$(registration dave 98b031405090fa0004b)")
  [[ $reply == "*zq*00 registered as entry 3" ]] || fail "the registration after the backup: $reply"
  run_guide "$(guide_lines '^To restore' '^The test' | grep .)"
  unset -f date
  systemctl is-active --quiet zq-rankd.socket || fail "the socket is not started again after the restore"
  reply=$(tool_get "$(registration bob 98b031405090fa0002b)")
  [[ $reply == "*zq*00 already registered as entry 2" ]] || fail "bob after the restore: $reply"
  body=$(page /score/)
  grep -qF 'player?name=bob">bob</a>' <<<"$body" && ! grep -qF 'player?name=dave"' <<<"$body" ||
    fail "the page after the restore: $(head -c 300 <<<"$body")"

  # The disk full to the last byte, everything stopped and started again.
  dd if=/dev/zero of=/var/lib/zq-ranking/filler bs=64k status=none 2>/dev/null
  while printf x 2>/dev/null >>/var/lib/zq-ranking/filler; do :; done
  [ "$(df --output=avail /var/lib/zq-ranking | tail -1 | tr -d " ")" = 0 ] || fail "the disk is not full: $(df /var/lib/zq-ranking)"
  systemctl stop nginx zq-rankd.socket zq-rankd.service
  systemctl start zq-rankd.socket nginx || fail "a start on the full disk: $(systemctl status nginx zq-rankd.socket 2>&1 | tail -8)"
  body=$(page /score/)
  [ "$(head -1 <<<"$body")" = 200 ] && grep -qF 'player?name=bob">bob</a>' <<<"$body" ||
    fail "the page on the full disk: $(head -5 <<<"$body")"
  body=$(page /score/ranking.json)
  [ "$(head -1 <<<"$body")" = 200 ] && grep -q '"alice"' <<<"$body" ||
    fail "ranking.json on the full disk: $(head -5 <<<"$body")"
  reply=$(tool_get /score/zq.txt)
  [ "$reply" = '*zq*00' ] || fail "the marker on the full disk: $reply"
  reply=$(tool_get "$(registration carol 98b031405090fa0003b)")
  [[ $reply == "*zq*03 "* ]] || fail "a registration on the full disk: $reply"
  rm -f /var/lib/zq-ranking/filler
  reply=$(tool_get "$(registration carol 98b031405090fa0003b)")
  [[ $reply == "*zq*00 registered as entry "* ]] || fail "a registration once there is room: $reply"
  page_shows /score/ 'player?name=carol">carol</a>' || fail "the page does not show carol"
  exit "$failures"
fi

# The test itself: the namespaces, systemd in them, the steps.
if [ "$(id -u)" != 0 ]; then
  echo "SKIPPED: needs root (namespaces, mounts, accounts)"
  exit 0
fi
for need in /lib/systemd/systemd /usr/sbin/nginx /lib/systemd/system/nginx.service; do
  if [ ! -e "$need" ]; then
    echo "SKIPPED: $need is missing"
    exit 0
  fi
done
work=$(mktemp -d /tmp/zq-systemd-test.XXXXXX)
chmod 755 "$work"
mkdir -p "$work"/{etc,etc-work,var,var-work,local,local-work,disk,bin} \
  "$work/checkout/server/tests"
# What the steps use, copied where the namespaces reach it: the programs,
# the guide, its files, this script and the tests' request helper.
cp "${ZQ_RANKD:?}" "${ZQ_ADMIN:?}" "${ZQ_MAKE_BLOCK:?}" "$work/bin/"
cp "$here/../README.md" "$work/checkout/server/"
cp -r "$here/../deploy" "$work/checkout/server/"
cp "$0" "$here/raw_exchange.py" "$work/checkout/server/tests/"
unshare --pid --fork --kill-child --mount --net --uts --ipc --propagation private --mount-proc \
  -- "$0" --boot "$work" </dev/null >"$work/boot.log" 2>&1 &
unshare_pid=$!
cleanup() {
  kill -9 "$unshare_pid" 2>/dev/null
  wait "$unshare_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# systemd: the first process of the new PID namespace, up and running.
init=
state=
for _ in $(seq 600); do
  init=$(pgrep -P "$unshare_pid" | head -1)
  if [ -n "$init" ] && [ "$(cat "/proc/$init/comm" 2>/dev/null)" = systemd ]; then
    state=$(timeout 5 nsenter -t "$init" -a systemctl is-system-running 2>/dev/null)
    case "$state" in running | degraded) break ;; esac
  fi
  init=
  sleep 0.1
done
if [ -z "$init" ]; then
  echo "FAILED: systemd did not come up within 60 s (state '$state'): $(cat "$work/boot.log")" >&2
  exit 1
fi
timeout 600 nsenter -t "$init" -a --wd=/ /var/zq-test/checkout/server/tests/systemd_units_test.sh --steps
status=$?
if [ $status != 0 ]; then
  echo "--- the guide's commands' output"
  tail -n 30 "$work/guide.log" 2>/dev/null
fi
exit $status

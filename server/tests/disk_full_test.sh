#!/bin/bash
# The local service on a disk that fills up: a small tmpfs holds the whole
# service folder (store, pages, logs), and a filler file takes the space.
# For each row of the table (the space left free, then what happens) the
# replies must tell the truth, nothing acknowledged may be lost, the static
# pages stay served, and once space is back registrations are stored again
# and the store's log gives its space back.
#
#   disk_full_test.sh    (ZQ_RANKD and ZQ_ADMIN name the programs; needs
#                         root for a mount namespace and the tmpfs)
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
script=$here/../zq-service.sh
if [ "${1-}" != --inside ]; then
  [ "$(id -u)" = 0 ] || { echo "SKIPPED: a tmpfs needs root"; exit 0; }
  exec unshare -m --propagation private -- "$0" --inside
fi

work=$(mktemp -d /tmp/zq-disk-full.XXXXXX)
chmod 755 "$work"
mount -t tmpfs -o size=12m tmpfs "$work" || { echo "SKIPPED: no tmpfs here"; exit 0; }
d=$work/service
failures=0
cleanup() {
  "$script" stop --dir "$d" >/dev/null 2>&1
  umount "$work" 2>/dev/null
  rmdir "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$script" start --dir "$d" --port "$port" || { echo "FAILED: start" >&2; exit 1; }

# Registration N (a distinct block each): prints the HTTP status.
register() {
  local q
  q=$(python3 -c '
import struct, sys
n = int(sys.argv[1])
b = bytearray(128)
b[0:19] = b"98b0314050900%06x" % n; b[20:28] = b"full%04d" % n
b[68:80] = struct.pack("<3I", 1000 + n, 2000 + n, 3000 + n)
print("name=zq&data=" + "".join("%%%02X" % x for x in b))' "$1")
  curl -s -o /dev/null -w '%{http_code}' --max-time 30 "http://127.0.0.1:$port/cgi-bin/rank_zq.cgi?$q"
}
acknowledged=()
register_some() { # FIRST COUNT: the statuses in $codes; remembers the 200s
  local n code
  codes=""
  for n in $(seq "$1" $(($1 + $2 - 1))); do
    code=$(register "$n")
    codes+="$code "
    [ "$code" = 200 ] && acknowledged+=("$n")
  done
}
stored_count() { sqlite3 "$d/data/zq.sqlite" "SELECT count(*) FROM registration" 2>/dev/null; }
all_acknowledged_stored() {
  local n missing=0
  for n in "${acknowledged[@]}"; do
    [ "$(sqlite3 "$d/data/zq.sqlite" "SELECT count(*) FROM registration WHERE stamp = '$(printf '98b0314050900%06x' "$n")'")" = 1 ] ||
      missing=$((missing + 1))
  done
  [ $missing = 0 ]
}
page_served() {
  local page
  page=$(curl -s --max-time 10 "http://127.0.0.1:$port/score/")
  [[ "$page" == *'登録'* ]]
}
marker_served() { [ "$(curl -s --max-time 10 "http://127.0.0.1:$port/score/zq.txt")" = '*zq*00' ]; }
# Fills the disk with 64 KB files, then frees MARGIN bytes of them.
fill() { # MARGIN_KB
  local i=0
  mkdir -p "$work/filler"
  while dd if=/dev/zero of="$work/filler/$i" bs=64k count=1 status=none 2>/dev/null; do
    i=$((i + 1))
  done
  rm -f "$work/filler/$i"
  local free_files=$(($1 / 64))
  for f in $(ls "$work/filler" | sort -n | tail -n "$free_files"); do rm -f "$work/filler/$f"; done
  sync
}
unfill() { rm -rf "$work/filler"; }

register_some 1 10
[ "$codes" = "200 200 200 200 200 200 200 200 200 200 " ] || fail "registrations before: $codes"

# (free margin, action) -> (reply, nothing lost, pages served, recovery)
while read -r margin action expect; do
  [ -z "$margin" ] && continue
  fill "$margin"
  case "$action" in
  register)
    register_some $((100 * ${#acknowledged[@]} + 100)) 5
    ;;
  restart)
    "$script" stop --dir "$d" >/dev/null 2>&1
    out=$("$script" start --dir "$d" --port "$port" 2>&1) ||
      fail "margin $margin: start on a full disk: $out"
    register_some $((100 * ${#acknowledged[@]} + 100)) 5
    ;;
  esac
  case "$expect" in
  stored) [[ "$codes" =~ ^(200\ )+$ ]] || fail "margin ${margin} KB, $action: replies $codes, not all 200" ;;
  refused) [[ "$codes" =~ ^(500\ )+$ ]] || fail "margin ${margin} KB, $action: replies $codes, not all 500" ;;
  esac
  all_acknowledged_stored || fail "margin ${margin} KB, $action: an acknowledged registration is lost"
  page_served || fail "margin ${margin} KB, $action: the page is not served"
  marker_served || fail "margin ${margin} KB, $action: the marker is not served"
  # Recovery: with the space back, the next registration is stored and the
  # log is cut back.
  unfill
  register_some $((100 * ${#acknowledged[@]} + 900)) 2
  [ "$codes" = "200 200 " ] || fail "margin ${margin} KB, $action: after space is back: $codes"
  all_acknowledged_stored || fail "margin ${margin} KB, $action: lost after recovery"
  echo "margin ${margin} KB, $action: $expect; ${#acknowledged[@]} acknowledged, $(stored_count) stored, log $(stat -c %s "$d/data/zq.sqlite-wal" 2>/dev/null) bytes"
done <<'TABLE'
0 register refused
0 restart refused
4096 register stored
TABLE

[ "$(stat -c %s "$d/data/zq.sqlite-wal")" -le $((16 << 20)) ] || fail "the log is larger than its limit"
sleep 1.5
page_served || fail "the page at the end"
if [ $failures -gt 0 ]; then
  echo "disk-full: $failures checks failed" >&2
  exit 1
fi
echo "disk-full: passed"

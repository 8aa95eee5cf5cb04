#!/bin/bash
# The local service on a disk that fills up: a small tmpfs holds the whole
# service folder (store, pages, logs), and filler files take the space, to
# the last byte when no margin is left. For each row of the table (the
# space left free, then what happens) the replies must tell the truth
# (*zq*03 when nothing can be stored), nothing acknowledged may be lost, the
# page, ranking.json and the marker stay served, also after a start on the
# full disk, and once space is back registrations are stored again and the
# store's log gives its space back. The requests are sent by bash itself
# (their blocks written by zq-make-block), not by a client per registration.
#
#   disk_full_test.sh    (ZQ_RANKD, ZQ_ADMIN and ZQ_MAKE_BLOCK name the
#                         programs; needs root for a mount namespace and
#                         the tmpfs)
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
script=$here/../zq-service.sh
if [ "${1-}" != --inside ]; then
  [ "$(id -u)" = 0 ] || { echo "SKIPPED: a tmpfs needs root"; exit 0; }
  exec unshare -m --propagation private -- "$0" --inside
fi

work=$(mktemp -d /tmp/zq-disk-full.XXXXXX)
chmod 755 "$work"
# 12 MB for the store, pages and logs, beside the service's own copies of
# its programs (several MB each in a sanitizer build).
programs_mb=$(( ($(stat -c %s "${ZQ_RANKD:?}") + $(stat -c %s "${ZQ_ADMIN:?}")) / 1048576 + 1 ))
mount -t tmpfs -o size=$((12 + programs_mb))m tmpfs "$work" || { echo "SKIPPED: no tmpfs here"; exit 0; }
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

# One HTTP/1.0 GET through bash's own connection: sets $status and $body.
get() { # PATH
  local reply=""
  status=000 body=""
  exec 3<>"/dev/tcp/127.0.0.1/$port" || return 1
  printf 'GET %s HTTP/1.0\r\n\r\n' "$1" >&3
  IFS= read -r -d '' -t 30 reply <&3
  exec 3<&-
  status=${reply#HTTP/1.? }
  status=${status:0:3}
  body=${reply#*$'\r\n\r\n'}
}
# Registration N's block (a distinct one each) as the request's query.
stamp_of() { printf '98b0314050900%06x' "$1"; }
query() { # N
  "${ZQ_MAKE_BLOCK:?}" --stamp "$(stamp_of "$1")" --name "$(printf 'full%04d' "$1")" --comment "" \
    --records "$((1000 + $1)),$((2000 + $1)),$((3000 + $1))"
}
acknowledged=()
register_some() { # FIRST COUNT: the statuses in $codes, the reply lines in $replies; remembers the 200s
  local n
  codes="" replies=""
  for n in $(seq "$1" $(($1 + $2 - 1))); do
    get "/cgi-bin/rank_zq.cgi?$(query "$n")"
    codes+="$status "
    replies+="${body%%$'\n'*}"$'\n'
    [ "$status" = 200 ] && acknowledged+=("$n")
  done
}
stored_count() { sqlite3 "$d/data/zq.sqlite" "SELECT count(*) FROM registration" 2>/dev/null; }
# Every acknowledged stamp is in the store once (one query for all).
all_acknowledged_stored() {
  local n
  declare -A count=()
  while IFS= read -r n; do count[$n]=$((${count[$n]:-0} + 1)); done \
    < <(sqlite3 "$d/data/zq.sqlite" "SELECT stamp FROM registration" 2>/dev/null)
  for n in "${acknowledged[@]}"; do
    [ "${count[$(stamp_of "$n")]:-0}" = 1 ] || return 1
  done
}
page_served() { get /score/ && [ "$status" = 200 ] && [[ "$body" == *'登録'* ]]; }
json_served() { get /score/ranking.json && [ "$status" = 200 ] && [[ "$body" == '{'*'"registrations":'* ]]; }
# A search and a player's page, made by zq-rankd and kept by nginx's page
# cache on the same disk: a name never asked for before, so that no kept
# copy answers.
asked=0
made_pages_served() {
  asked=$((asked + 1))
  get "/score/find?name=full0001&n=$asked" && [ "$status" = 400 ] || return 1
  get "/score/find?name=full0001+$asked" && [ "$status" = 200 ] && [[ "$body" == *'「full0001 '"$asked"'」'* ]] || return 1
  get "/score/player?name=full000$((asked % 9 + 1))" && [ "$status" = 200 ] && [[ "$body" == *'の記録'* ]]
}
marker_served() { get /score/zq.txt && [ "$body" = '*zq*00'$'\n' ]; }
# Fills the disk with 64 KB files, then frees MARGIN bytes of them; with no
# margin, a last file takes what is left to the last byte.
fill() { # MARGIN_KB
  local i=0
  mkdir -p "$work/filler"
  while dd if=/dev/zero of="$work/filler/$i" bs=64k count=1 status=none 2>/dev/null; do
    i=$((i + 1))
  done
  rm -f "$work/filler/$i"
  local free_files=$(($1 / 64))
  for f in $(ls "$work/filler" | sort -n | tail -n "$free_files"); do rm -f "$work/filler/$f"; done
  if [ "$1" = 0 ]; then
    dd if=/dev/zero of="$work/filler/last" bs=4k status=none 2>/dev/null
    while printf x 2>/dev/null >>"$work/filler/last"; do :; done
    [ "$(stat -f -c %a "$work")" = 0 ] || fail "the disk is not full: $(stat -f -c %a "$work") blocks free"
  fi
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
  # The room the stop freed is taken too, and the service started on a disk
  # full to the last byte.
  if [ "$action" = cold-start ]; then
    "$script" stop --dir "$d" >/dev/null 2>&1
    unfill
    fill 0
    out=$("$script" start --dir "$d" --port "$port" 2>&1) ||
      fail "margin $margin: start on a disk full to the last byte: $out"
    register_some $((100 * ${#acknowledged[@]} + 100)) 5
  fi
  case "$expect" in
  stored) [[ "$codes" =~ ^(200\ )+$ ]] || fail "margin ${margin} KB, $action: replies $codes, not all 200" ;;
  refused)
    [[ "$codes" =~ ^(500\ )+$ ]] || fail "margin ${margin} KB, $action: replies $codes, not all 500"
    [ "$(sort -u <<<"${replies%$'\n'}")" = "*zq*03 the store failed" ] ||
      fail "margin ${margin} KB, $action: replies $(sort -u <<<"$replies" | tr '\n' '|'), not *zq*03" ;;
  esac
  all_acknowledged_stored || fail "margin ${margin} KB, $action: an acknowledged registration is lost"
  page_served || fail "margin ${margin} KB, $action: the page is not served"
  marker_served || fail "margin ${margin} KB, $action: the marker is not served"
  json_served || fail "margin ${margin} KB, $action: ranking.json is not served"
  made_pages_served || fail "margin ${margin} KB, $action: a search or a player's page is not served: $status ${body:0:200}"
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
0 cold-start refused
4096 register stored
TABLE

[ "$(stat -c %s "$d/data/zq.sqlite-wal")" -le $((16 << 20)) ] || fail "the log is larger than its limit"
# The page, written again after the last registrations, is served.
for _ in $(seq 50); do page_served && break; sleep 0.1; done
page_served || fail "the page at the end"
if [ $failures -gt 0 ]; then
  echo "disk-full: $failures checks failed" >&2
  exit 1
fi
echo "disk-full: passed"

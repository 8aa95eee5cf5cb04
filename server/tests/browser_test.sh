#!/bin/bash
# The ranking page in a real browser: the service on loopback with a few
# registrations (one whose name and comment are markup, one in Japanese),
# then headless Chromium renders /score/ and the DOM it built is checked:
# the rows of each record, the texts shown as the player typed them (never as
# markup), no script element, the Japanese headings, and no complaint of the
# browser's about the page's Content-Security-Policy (the page must need
# nothing that the policy forbids). Every name links to its player's page.
# Then a player's page (player_browser_check.py): its chart drawn where the
# data says, no console error, and every link reached with Tab.
#
#   browser_test.sh [--screenshot FILE] [--player-screenshot FILE]
#   (ZQ_RANKD, ZQ_ADMIN and ZQ_MAKE_BLOCK name the programs)
#
# With --screenshot it also saves a picture of the page at a desktop width,
# with --player-screenshot one of the player's page.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
script=$here/../zq-service.sh
screenshot=""
player_screenshot=""
while [ $# -ge 2 ]; do
  case $1 in
    --screenshot) screenshot=$2 ;;
    --player-screenshot) player_screenshot=$2 ;;
  esac
  shift 2
done
work=$(mktemp -d /tmp/zq-browser-test.XXXXXX)
chmod 755 "$work"
export PATH=$PATH:/usr/sbin

cleanup() {
  "$script" stop --dir "$work/service" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

browser=$(command -v chromium || command -v chromium-browser || true)
[ -n "$browser" ] || { echo "FAILED: chromium is not installed (apt-get install chromium)" >&2; exit 1; }

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$script" start --dir "$work/service" --port "$port" >/dev/null 2>&1 ||
  { echo "FAILED: the service did not start" >&2; exit 1; }

# Registers each entry of the Python list on standard input, (stamp, name,
# comment, (record 1, 2, 3)) with the name and comment in code page 932 (a
# str is encoded to it), through zq-make-block and the CGI; then waits for
# the ranking to count TOTAL registrations. WHAT names them in a failure.
#   register WHAT TOTAL <<LIST
register() {
  local entries
  entries=$(cat)
  python3 - "$port" "$entries" <<'PY' || { echo "FAILED: $1" >&2; exit 1; }
import ast, os, subprocess, sys, urllib.request
port = int(sys.argv[1])
def cp932(text):
    return text.encode("cp932") if isinstance(text, str) else text
for stamp, name, comment, records in ast.literal_eval(sys.argv[2]):
    q = subprocess.check_output(
        [os.environ["ZQ_MAKE_BLOCK"], "--stamp", stamp, "--name", cp932(name),
         "--comment", cp932(comment), "--records", "%d,%d,%d" % records], text=True).strip()
    reply = urllib.request.urlopen("http://127.0.0.1:%d/cgi-bin/rank_zq.cgi?%s" % (port, q)).read()
    assert reply.startswith(b"*zq*00 registered"), reply
PY
  for _ in $(seq 50); do
    grep -q "\"registrations\":$2," "$work/service/www/score/ranking.json" 2>/dev/null && break
    sleep 0.2
  done
}

register registrations 3 <<'LIST'
[("98b0314050900000000", b"<script>alert(1", b"\"&'<b>bold</b>", (900, 0, 40)),
 ("98b0314050900000001", "テスト走者", "ソの記録です", (800, 1500, 0)),
 ("98b0314050900000002", b"zq-runner", b"", (1000, 1400, 0))]
LIST

flags=(--headless --no-sandbox --disable-gpu --disable-quic --no-first-run
  --disable-background-networking --disable-component-update --disable-sync
  --user-data-dir="$work/profile" --lang=ja --enable-logging=stderr --v=0)
url=http://127.0.0.1:$port/score/
timeout 120 "$browser" "${flags[@]}" --dump-dom "$url" >"$work/dom.html" 2>"$work/browser.log"
python3 - "$work/dom.html" <<'PY'
import sys
from html.parser import HTMLParser

class Page(HTMLParser):
    def __init__(self):
        super().__init__()
        self.stack, self.tables, self.cell, self.scripts = [], {}, None, 0
        self.section, self.headings, self.title = None, [], ""
        self.name_links = []
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.stack.append(tag)
        if tag == "script":
            self.scripts += 1
        if tag == "h2":
            self.section = a.get("id")
            self.headings.append("")
        if tag == "tr" and "tbody" in self.stack:
            self.tables.setdefault(self.section, []).append({})
        if tag == "td":
            self.cell = a.get("class")
            self.tables[self.section][-1][self.cell] = ""
        if tag == "a" and self.cell == "name":
            self.name_links.append(a.get("href"))
    def handle_endtag(self, tag):
        while self.stack and self.stack.pop() != tag:
            pass
        if tag == "td":
            self.cell = None
    def handle_data(self, data):
        if self.cell:
            self.tables[self.section][-1][self.cell] += data
        elif self.stack and self.stack[-1] == "h2":
            self.headings[-1] += data
        elif self.stack and self.stack[-1] == "title":
            self.title += data

p = Page()
dom = open(sys.argv[1], encoding="utf-8").read()
p.feed(dom)
problems = []
def expect(what, got, want):
    if got != want:
        problems.append("%s: %r, not %r" % (what, got, want))

expect("title", p.title, "ZQ タイムアタック ランキング")
expect("headings", p.headings, ["記録 1", "記録 2", "記録 3"])
expect("script elements", p.scripts, 0)
rows = {k: [(r["rank"], r["name"], r["value"], r["stamp"], r["comment"]) for r in v]
        for k, v in p.tables.items()}
expect("record 1", rows.get("record1"), [
    ("1", "テスト走者", "800", "1998/11/03 14:05:09", "ソの記録です"),
    ("2", "<script>alert(1", "900", "1998/11/03 14:05:09", "\"&'<b>bold</b>"),
    ("3", "zq-runner", "1000", "1998/11/03 14:05:09", ""),
])
expect("record 2", [r[1] for r in rows.get("record2", [])], ["zq-runner", "テスト走者"])
expect("record 3", [r[1] for r in rows.get("record3", [])], ["<script>alert(1"])
if "登録 3 件、3 名" not in dom:
    problems.append("no count line")
from urllib.parse import quote
expect("the names' links", p.name_links,
       ["player?name=" + quote(r[1], safe="") for v in rows.values() for r in v])
if problems:
    print("FAILED: the page in Chromium:\n  " + "\n  ".join(problems), file=sys.stderr)
    sys.exit(1)
PY
status=$?
if [ $status -ne 0 ]; then
  cat "$work/browser.log" >&2
  exit 1
fi
# The console's messages are in the browser's log; a refused style, form or
# load names the policy.
if grep -i "Content Security Policy\|Content-Security-Policy" "$work/browser.log" >&2; then
  echo "FAILED: the page breaks its Content-Security-Policy in Chromium" >&2
  exit 1
fi
curl -s -D - -o /dev/null "$url" | grep -qi "^Content-Security-Policy: .*frame-ancestors 'none'" ||
  { echo "FAILED: the page has no Content-Security-Policy" >&2; exit 1; }

# A player with five registrations of record 1 over three months; the
# chart must show each where its date and time say.
points=1998-10-01:1100,1998-10-15:950,1998-11-03:800,1998-11-20:850,1998-12-12:760
register "the player's registrations" 7 <<'LIST'
[("98a0114050900000010", "テスト走者", "はじめての登録", (1100, 1700, 0)),
 ("98a1514050900000011", "テスト走者", "", (950, 1650, 0)),
 ("98b2014050900000012", "テスト走者", "少し遅れた", (850, 1450, 0)),
 ("98c1214050900000013", "テスト走者", "自己ベスト!", (760, 1380, 0))]
LIST
player_url="http://127.0.0.1:$port/score/player?name=%E3%83%86%E3%82%B9%E3%83%88%E8%B5%B0%E8%80%85"
timeout 150 python3 "$here/player_browser_check.py" "$browser" "$work/player-profile" \
  "$player_url" "$points" ${player_screenshot:+"$player_screenshot"} || exit 1

if [ -n "$screenshot" ]; then
  timeout 120 "$browser" "${flags[@]}" --hide-scrollbars --window-size=${ZQ_SCREENSHOT_SIZE:-1100,820} \
    --screenshot="$screenshot" "$url" >/dev/null 2>&1 ||
    { echo "FAILED: the screenshot" >&2; exit 1; }
fi
echo "browser: passed"

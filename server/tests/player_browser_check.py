#!/usr/bin/env python3
# A player's page in headless Chromium, driven through the DevTools protocol
# over a pipe (--remote-debugging-pipe: no port, no extra Python module):
#   - the chart of record 1 is drawn: in a screenshot, the line's pixels are
#     where the registrations' dates and times put them (worked out here from
#     the axis rules in player_page.h), the best is marked in its colour, and
#     a place where the data puts no line shows none;
#   - the console reports nothing that the Content-Security-Policy refused,
#     and no error;
#   - pressing Tab from the top reaches every link of the page.
#
#   player_browser_check.py BROWSER PROFILE_DIR URL POINTS [SCREENSHOT]
# POINTS: record 1's registrations as "YYYY-MM-DD:time,..."; SCREENSHOT: a
# file for a picture of the whole page. Exits 1 with the faults on standard
# error.
import base64
import datetime
import json
import os
import struct
import subprocess
import sys
import time
import zlib

browser, profile, url, points_text = sys.argv[1:5]
screenshot_file = sys.argv[5] if len(sys.argv) > 5 else ""
WIDTH, HEIGHT = 1100, 1400
DEADLINE = time.monotonic() + 90
problems = []

# The chart's rules (player_page.h), restated: the viewBox, the plot, the
# inset of the first and last point, the colours.
VIEW_W, VIEW_H = 640, 280
LEFT, RIGHT, TOP, BOTTOM, INSET = 76, 616, 24, 224, 16
LINE = (0x2F, 0x6D, 0xB5)
BEST = (0xC6, 0x28, 0x28)

to_chrome_r, to_chrome_w = os.pipe()
from_chrome_r, from_chrome_w = os.pipe()


def child_pipes():
    os.dup2(to_chrome_r, 3)
    os.dup2(from_chrome_w, 4)


chrome = subprocess.Popen(
    [browser, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
     "--disable-background-networking", "--disable-component-update", "--disable-sync",
     "--hide-scrollbars", "--user-data-dir=" + profile, "--lang=ja",
     "--window-size=%d,%d" % (WIDTH, HEIGHT), "--remote-debugging-pipe", "about:blank"],
    pass_fds=(3, 4), preexec_fn=child_pipes, stdout=subprocess.DEVNULL,
    stderr=subprocess.DEVNULL)
os.close(to_chrome_r)
os.close(from_chrome_w)
events, buffer, next_id = [], b"", [0]


def read_message():
    global buffer
    while b"\0" not in buffer:
        if time.monotonic() > DEADLINE:
            raise TimeoutError("Chromium did not answer in time")
        chunk = os.read(from_chrome_r, 1 << 16)
        if not chunk:
            raise EOFError("Chromium closed the pipe")
        buffer += chunk
    message, buffer = buffer.split(b"\0", 1)
    return json.loads(message)


def send(method, params=None, session=None):
    next_id[0] += 1
    message = {"id": next_id[0], "method": method, "params": params or {}}
    if session:
        message["sessionId"] = session
    os.write(to_chrome_w, json.dumps(message).encode() + b"\0")
    while True:
        m = read_message()
        if m.get("id") == next_id[0]:
            if "error" in m:
                raise RuntimeError("%s: %s" % (method, m["error"]))
            return m.get("result", {})
        events.append(m)


def wait_event(name):
    while True:
        for i, m in enumerate(events):
            if m.get("method") == name:
                return events.pop(i)
        events.append(read_message())


def evaluate(session, expression):
    r = send("Runtime.evaluate", {"expression": expression, "returnByValue": True}, session)
    return r["result"].get("value")


def png_pixels(data):
    # A non-interlaced 8-bit RGB or RGBA PNG, as Chromium writes them.
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            w, h, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    size = 4 if colour == 6 else 3
    raw, stride = zlib.decompress(idat), w * size
    rows, previous = [], bytearray(stride)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - size] if x >= size else 0
            b, c = previous[x], previous[x - size] if x >= size else 0
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        previous = line
    return w, h, lambda x, y: tuple(rows[y][x * size:x * size + 3])


def near(colour, want, tolerance=70):
    return sum(abs(a - b) for a, b in zip(colour, want)) <= tolerance


try:
    target = [t for t in send("Target.getTargets")["targetInfos"] if t["type"] == "page"][0]
    session = send("Target.attachToTarget", {"targetId": target["targetId"], "flatten": True})["sessionId"]
    for domain in ("Page", "Runtime", "Log"):
        send(domain + ".enable", session=session)
    send("Emulation.setDeviceMetricsOverride",
         {"width": WIDTH, "height": HEIGHT, "deviceScaleFactor": 1, "mobile": False}, session)
    send("Page.navigate", {"url": url}, session)
    wait_event("Page.loadEventFired")

    # The chart: where the data puts each point, in the screenshot's pixels.
    points = []
    for p in points_text.split(","):
        day, value = p.split(":")
        points.append((datetime.date.fromisoformat(day).toordinal(), int(value)))
    points.sort()
    low_v, high_v = min(v for _, v in points), max(v for _, v in points)
    pad = max(1, (high_v - low_v) // 10 if high_v > low_v else high_v // 10)
    axis_low, axis_high = max(0, low_v - pad), high_v + pad
    first, last = points[0][0], points[-1][0]
    rect = evaluate(session, "(() => { const s = document.getElementById('record1')"
                             ".parentElement.querySelector('svg').getBoundingClientRect();"
                             " return [s.left + scrollX, s.top + scrollY, s.width, s.height]; })()")
    page_w, page_h = evaluate(session, "[document.documentElement.scrollWidth,"
                                       " document.documentElement.scrollHeight]")
    shot = send("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True,
                "clip": {"x": 0, "y": 0, "width": page_w, "height": page_h, "scale": 1}},
                session)
    png = base64.b64decode(shot["data"])
    if screenshot_file:
        with open(screenshot_file, "wb") as f:
            f.write(png)
    w, h, pixel = png_pixels(png)

    def screen(day, value):
        vx = (LEFT + RIGHT) / 2 if last == first else \
            LEFT + INSET + (day - first) / (last - first) * (RIGHT - LEFT - 2 * INSET)
        vy = BOTTOM - (value - axis_low) / (axis_high - axis_low) * (BOTTOM - TOP)
        return rect[0] + vx * rect[2] / VIEW_W, rect[1] + vy * rect[3] / VIEW_H

    def colour_at(x, y, want=None):
        # The pixel, or with want, the one nearest to that colour among it
        # and its eight neighbours (a thin line's edge is blended).
        around = [pixel(int(round(x)) + dx, int(round(y)) + dy)
                  for dx in (-1, 0, 1) for dy in (-1, 0, 1)] if want else []
        if not around:
            return pixel(int(round(x)), int(round(y)))
        return min(around, key=lambda c: sum(abs(a - b) for a, b in zip(c, want)))

    for (d1, v1), (d2, v2) in zip(points, points[1:]):
        (x1, y1), (x2, y2) = screen(d1, v1), screen(d2, v2)
        for t in (0.35, 0.5, 0.65):
            x, y = x1 + (x2 - x1) * t, y1 + (y2 - y1) * t
            if not near(colour_at(x, y, LINE), LINE):
                problems.append("no line at %.0f,%.0f between %s and %s: %s" %
                                (x, y, (d1, v1), (d2, v2), colour_at(x, y)))
    best = min(points, key=lambda p: (p[1], p[0]))
    if not near(colour_at(*screen(*best), BEST), BEST):
        problems.append("the best %s is not marked: %s" % (best, colour_at(*screen(*best))))
    for day, value in points:
        c = colour_at(*screen(day, value), LINE)
        if not (near(c, LINE) or near(colour_at(*screen(day, value), BEST), BEST)):
            problems.append("no point at %s: %s" % ((day, value), c))
    # Where the data puts no line: the middle of the plot's top edge band,
    # above every point, is the chart's white (or a grid line's grey).
    empty = colour_at(rect[0] + (LEFT + RIGHT) / 2 * rect[2] / VIEW_W,
                      rect[1] + (TOP + 4) * rect[3] / VIEW_H)
    if near(empty, LINE) or near(empty, BEST):
        problems.append("a line where the data puts none: %s" % (empty,))

    # The keyboard: Tab from the top until the focus leaves the page or
    # comes round again; every link must have had it.
    links = evaluate(session, "Array.from(document.querySelectorAll('a[href]'), a => a.href)")
    reached = []
    for _ in range(len(links) + 40):
        for kind in ("keyDown", "keyUp"):
            send("Input.dispatchKeyEvent", {"type": kind, "key": "Tab", "code": "Tab",
                                             "windowsVirtualKeyCode": 9}, session)
        focused = evaluate(session, "document.activeElement === document.body ? '' : "
                                    "(document.activeElement.href || document.activeElement.tagName)")
        if not focused or (reached and focused == reached[0]):
            break
        reached.append(focused)
    missed = [l for l in links if l not in reached]
    if missed:
        problems.append("Tab never reaches %s (reached %s)" % (missed, reached))
    if len(links) < 5:
        problems.append("only %d links: %s" % (len(links), links))

    # The console: nothing refused by the policy, no error at all.
    time.sleep(0.5)
    send("Runtime.evaluate", {"expression": "1"}, session)
    for m in events:
        params = m.get("params", {})
        entry = params.get("entry") or {}
        text = entry.get("text", "")
        if m.get("method") == "Runtime.consoleAPICalled":
            text = " ".join(str(a.get("value", "")) for a in params.get("args", []))
            entry = {"level": params.get("type")}
        if "Content Security Policy" in text or "Content-Security-Policy" in text \
                or entry.get("level") == "error":
            problems.append("console: %s %s" % (entry.get("level"), text))
finally:
    try:
        send("Browser.close")
    except Exception:
        pass
    try:
        chrome.wait(timeout=10)
    except subprocess.TimeoutExpired:
        chrome.kill()

if problems:
    print("FAILED: the player's page in Chromium:\n  " + "\n  ".join(problems), file=sys.stderr)
    sys.exit(1)
print("player page: %d points on the line, %d links reached by Tab" % (len(points), len(reached)))

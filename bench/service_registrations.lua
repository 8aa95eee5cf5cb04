-- wrk: one distinct registration per request, so that every request is a
-- new row. The block is built once; each request changes only the stamp's
-- milliseconds (the thread) and number (the counter), the name's digits
-- and the first record, which stay inside what the service accepts.
local threads = {}
local thread_count = 0

function setup(thread)
  thread:set("number", thread_count)
  thread_count = thread_count + 1
  table.insert(threads, thread)
end

local function encode(s)
  return (s:gsub(".", function(c) return string.format("%%%02X", c:byte()) end))
end

function init(args)
  counter = 0
  ok = 0
  failed = 0
  prefix = "/cgi-bin/rank_zq.cgi?name=zq&data=" .. encode("25c3112")
  -- stamp characters 7-18 vary; then byte 19 and the name's field start
  middle = encode("\0") .. encode("wrk")
  tail_after_name = encode(string.rep("\0", 16 - 3 - 6)) ..
    encode("bench" .. string.rep("\0", 27)) -- the comment's 32 bytes
  rest = encode(string.rep("\0", 4 * 2)) .. encode(string.rep("\0", 48))
end

function request()
  counter = counter + 1
  local n = number * 100000000 + counter
  -- minute and second 00, then milliseconds and number in hexadecimal
  local stamp_tail = string.format("0000%03x%05x", number % 1000, counter % 0x100000)
  local name_digits = string.format("%06d", n % 1000000)
  local v = 1000 + n % 90000
  local record = string.char(v % 256, math.floor(v / 256) % 256, math.floor(v / 65536) % 256, 0)
  return wrk.format("GET", prefix .. encode(stamp_tail) .. middle .. encode(name_digits) ..
    tail_after_name .. encode(record) .. rest)
end

function response(status, headers, body)
  if status == 200 and body:sub(1, 27) == "*zq*00 registered as entry " then
    ok = ok + 1
  else
    failed = failed + 1
  end
end

function done(summary, latency, requests)
  local acknowledged, refused = 0, 0
  for _, t in ipairs(threads) do
    acknowledged = acknowledged + t:get("ok")
    refused = refused + t:get("failed")
  end
  io.write(string.format("wrk-result requests=%d seconds=%.3f p50_ms=%.2f p99_ms=%.2f acknowledged=%d refused=%d\n",
    summary.requests, summary.duration / 1e6, latency:percentile(50) / 1000,
    latency:percentile(99) / 1000, acknowledged, refused))
end

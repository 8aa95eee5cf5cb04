-- wrk: one distinct registration per request, so that every request is a
-- new row. zq-make-block writes the requests' paths (its run of distinct
-- registrations, which knows the block's layout); each thread reads its own
-- share of the run from a pipe, a line a request, so that the client holds
-- one line at a time and the writer waits for it.
--   wrk ... -s service_registrations.lua URL -- ZQ_MAKE_BLOCK PART
-- PART: which part of the run this wrk sends. The wrk runs against one
-- store take different parts, so that none repeats another's registrations.
local threads = {}
local thread_count = 0

-- Each thread's share of a part (over 25 minutes at 10,000 requests a
-- second), and the threads a part has room for.
local THREAD_SHARE = 2 ^ 24
local PART_THREADS = 64

function setup(thread)
  thread:set("number", thread_count)
  thread_count = thread_count + 1
  table.insert(threads, thread)
end

local function quoted(s)
  return "'" .. s:gsub("'", "'\\''") .. "'"
end

function init(args)
  ok = 0
  failed = 0
  assert(args[1] and tonumber(args[2]), "usage: -- ZQ_MAKE_BLOCK PART")
  local first = (tonumber(args[2]) * PART_THREADS + number) * THREAD_SHARE
  paths = assert(io.popen(string.format("%s --count %.0f --first %.0f --form path",
    quoted(args[1]), THREAD_SHARE, first)))
end

function request()
  local path = assert(paths:read("*l"), "zq-make-block wrote no more registrations")
  return wrk.format("GET", path)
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

-- wrk: the pages that cost the store most, over and over: list pages in the
-- last tenth of record 1's ranking and searches for names spread over all
-- of them. Arguments: the number of names (the service_fill store's), and
-- "pages" or "find" or "both"; or players' pages ("player") of names spread
-- over all of them; or, to compare one kind of page with the first, "first"
-- (record 1's page 1), "random" (a page of record 1 drawn from all of them)
-- or "run" (a page drawn from inside record 3's run of equal times, seven
-- tenths of the names).
local names, kind

function init(args)
  names = tonumber(args[1])
  kind = args[2] or "both"
  math.randomseed(os.time() + math.random(1000))
  counter = 0
end

-- A name with a random choice of its letters written as %XX: the same name
-- to zq-rankd, but a query that nginx has not kept, so that every request
-- costs a page rather than a copy from the cache (whatever the number of
-- names).
local function spelled(name)
  return (name:gsub(".", function(c)
    if math.random(0, 1) == 1 then
      return string.format("%%%02X", c:byte())
    end
    return c
  end))
end

function request()
  counter = counter + 1
  local pages = math.floor((names + 99) / 100)
  if kind == "first" then
    return wrk.format("GET", "/score/list?record=1&page=1")
  elseif kind == "random" then
    return wrk.format("GET", string.format("/score/list?record=1&page=%d", math.random(1, pages)))
  elseif kind == "run" then
    local run_pages = math.max(1, math.floor(names * 7 / 10 / 100))
    return wrk.format("GET", string.format("/score/list?record=3&page=%d", math.random(1, run_pages)))
  elseif kind == "player" then
    return wrk.format("GET", "/score/player?name=" ..
      spelled(string.format("fill%07d", math.random(0, names - 1))))
  end
  local find = kind == "find" or (kind == "both" and counter % 2 == 0)
  if find then
    return wrk.format("GET", string.format("/score/find?name=fill%07d", math.random(0, names - 1)))
  end
  local page = pages - math.random(0, math.max(0, math.floor(pages / 10)))
  return wrk.format("GET", string.format("/score/list?record=1&page=%d", math.max(1, page)))
end

function done(summary, latency, requests)
  io.write(string.format("wrk-result requests=%d seconds=%.3f p50_ms=%.2f p99_ms=%.2f errors=%d\n",
    summary.requests, summary.duration / 1e6, latency:percentile(50) / 1000,
    latency:percentile(99) / 1000, summary.errors.status))
end

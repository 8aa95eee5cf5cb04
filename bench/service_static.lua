-- wrk: the same request over and over (a static file); prints one line.
function done(summary, latency, requests)
  io.write(string.format("wrk-result requests=%d seconds=%.3f p50_ms=%.2f p99_ms=%.2f\n",
    summary.requests, summary.duration / 1e6, latency:percentile(50) / 1000,
    latency:percentile(99) / 1000))
end

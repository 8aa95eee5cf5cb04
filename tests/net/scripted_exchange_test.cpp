// http_get against a scripted loopback peer: replies that no real server
// sends, the buffer's chunk rules, the header removal of proxy mode and the
// exchange log. The cases are data (tests/net/http_cases), one canned reply
// with its expected outcome each, which the Windows runner reads as well.
#include "exchange_fixture.h"
#include "scripted_peer.h"

#include "net/http_exchange.h"
#include "support/build_paths.h"
#include "support/http_cases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs every case of one folder of tests/net/http_cases.
class ScriptedExchangeTest : public ExchangeTest {
protected:
  void run_cases(const std::string &folder) {
    for (const HttpCase &c : http_cases_in(std::string(HTTP_CASES_DIR) + "/" + folder)) {
      SCOPED_TRACE(c.file + ": " + c.name);
      launch_options.proxy_mode = c.proxy_mode ? 1 : 0;
      socket_timeouts.recv_ms = c.stays_silent ? SHORT_TIMEOUT_MS : TEST_TIMEOUT_MS;
      ExchangeCall call;
      call.buffer_size = c.buffer_size;
      call.null_buffer = c.null_buffer;
      call.old_text = c.old_text;
      ScriptedPeer peer({c.chunks,
                         c.stays_silent ? PeerEnding::stay_silent
                         : c.resets     ? PeerEnding::reset_after_chunks
                                        : PeerEnding::close,
                         c.request.size()});
      call.port = peer.port();

      ExchangeOutcome out = exchange(call);

      expect_case_outcome(c, peer.request(), out.result, out.buffer, out.buffer_before,
                          out.log);
      expect_case_stderr(c, call.host, call.port, out.error_output);
      expect_case_judgement(c, call.host, call.port, out.result, out.buffer,
                            out.error_output);
      EXPECT_TRUE(out.released) << out.release_problem;
    }
  }
};

TEST_F(ScriptedExchangeTest, DirectModeKeepsTheReplyAsItCame) {
  run_cases("direct");
}

TEST_F(ScriptedExchangeTest, ProxyModeTakesTheHeaderOffAndJudgesTheStatus) {
  run_cases("proxy");
}

// The request forms byte for byte, and the log's opening, for the
// acceptance check's path.
TEST_F(ScriptedExchangeTest, RequestFormsAndTheLogsOpening) {
  struct Row {
    bool proxy_mode;
    const char *request;
    size_t length;
  };
  const Row rows[] = {
      {false, "GET /score/zq.txt\r\n", 19},
      {true, "GET /score/zq.txt HTTP/1.1\r\n\r\n", 30},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.request);
    launch_options.proxy_mode = row.proxy_mode;
    ScriptedPeer peer({{"*zq*00\r\n"}, PeerEnding::close, row.length});
    ExchangeCall call;
    call.port = peer.port();
    ExchangeOutcome out = exchange(call);
    EXPECT_EQ(peer.request().size(), row.length);
    EXPECT_EQ(peer.request(), row.request);
    EXPECT_EQ(out.log.substr(0, row.length), row.request);
  }
}

// A peer that sends part of a reply and then stays silent, with the
// silence limit and the exchange time-out far apart: the one that is due
// first ends the reply, which counts as if the peer had closed, and the
// call takes at least that long. The test's own wait lies far below the
// other limit, so a limit that is not kept fails the row.
TEST_F(ScriptedExchangeTest, SilenceEndsTheReplyOnlyWhenItsLimitIsDue) {
  constexpr int SHORT_MS = 1000;
  constexpr int LONG_MS = 100000;
  constexpr int WAIT_MS = 15000;
  struct Row {
    const char *what;
    int recv_ms;
    int exchange_ms;
    int due_ms; // the limit that must end the reply
  };
  const Row rows[] = {
      {"the silence limit, due long before the exchange time-out", SHORT_MS, LONG_MS,
       SHORT_MS},
      {"the exchange time-out, due long before the silence limit", LONG_MS, SHORT_MS,
       SHORT_MS},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    socket_timeouts.recv_ms = row.recv_ms;
    socket_timeouts.exchange_ms = row.exchange_ms;
    ScriptedPeer peer(
        {{"partial"}, PeerEnding::stay_silent, direct_request("/score/zq.txt").size()});
    ExchangeCall call;
    call.port = peer.port();
    BoundedOutcome bounded = exchange_within(call, WAIT_MS, [&] { peer.request(); });
    ASSERT_TRUE(bounded.ended_in_time)
        << "the reply still waited after " << WAIT_MS << " ms; the limit due at "
        << row.due_ms << " ms did not end it";
    EXPECT_GE(bounded.elapsed_ms, row.due_ms) << "the reply ended before its limit";
    EXPECT_EQ(bounded.outcome.result, 7);
    EXPECT_TRUE(buffer_holds(bounded.outcome.buffer, "partial"));
    EXPECT_TRUE(peer.connected());
    EXPECT_TRUE(bounded.outcome.released) << bounded.outcome.release_problem;
  }
}

// Without logging, the log of an earlier exchange stays as it is.
TEST_F(ScriptedExchangeTest, NoLogWhenLoggingIsOff) {
  launch_options.log_exchange = 0;
  ScriptedPeer peer({{"*zq*00\r\n"}, PeerEnding::close, 19});
  ExchangeCall call;
  call.port = peer.port();
  ExchangeOutcome out = exchange(call);
  EXPECT_EQ(out.result, 8);
  EXPECT_EQ(out.log, PREVIOUS_LOG);
}

} // namespace

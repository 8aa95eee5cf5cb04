// Replies that are long or never end: the exchange counts what came, keeps
// its leading chunks, and a peer that sends for ever is cut off by the
// exchange time-out instead of holding the program. The log keeps the
// request and the reply's first LOG_REPLY_LIMIT bytes, then one line with
// the count of the bytes left out.
#include "exchange_fixture.h"
#include "net/http_exchange.h"
#include "streaming_peer.h"

#include <algorithm>
#include <string>

namespace {

// How long a test waits for an exchange that should end by its time-out.
constexpr int BOUNDED_WAIT_MS = 20000;

class LongReplyTest : public ExchangeTest {};

std::string cut_line(long long left_out) {
  return "\n[" + std::to_string(left_out) +
         " more bytes of the reply were left out of this log]\n";
}

TEST_F(LongReplyTest, HundredMegabyteReplyIsCountedWhole) {
  const long long size = 100LL * 1000 * 1000;
  launch_options.log_exchange = 0;
  StreamingPeer peer(size);
  ExchangeCall call;
  call.port = peer.port();
  ExchangeOutcome out = exchange(call);
  EXPECT_EQ(out.result, size);
  // The leading chunks that fitted the buffer, then nothing more.
  std::string stored(out.buffer.data());
  EXPECT_GT(stored.size(), 0u);
  EXPECT_LT(stored.size(), (size_t)call.buffer_size);
  EXPECT_EQ(stored.find_first_not_of('x'), std::string::npos);
  EXPECT_TRUE(out.released) << out.release_problem;
}

TEST_F(LongReplyTest, PeerThatSendsForEverIsCutOffByTheExchangeTimeout) {
  socket_timeouts.exchange_ms = SHORT_TIMEOUT_MS;
  launch_options.log_exchange = 0; // a log of all that would be large
  for (int proxy_mode = 0; proxy_mode <= 1; proxy_mode++) {
    SCOPED_TRACE(proxy_mode ? "proxy mode" : "direct mode");
    launch_options.proxy_mode = proxy_mode;
    StreamingPeer peer(-1);
    ExchangeCall call;
    call.port = peer.port();
    BoundedOutcome bounded = exchange_within(call, BOUNDED_WAIT_MS, [&] { peer.stop(); });
    ASSERT_TRUE(bounded.ended_in_time)
        << "the exchange still ran after " << BOUNDED_WAIT_MS
        << " ms: the exchange time-out of " << SHORT_TIMEOUT_MS << " ms did not end it";
    const ExchangeOutcome &out = bounded.outcome;
    // Everything that came counts; the leading chunks are kept.
    EXPECT_GT(out.result, call.buffer_size) << "the reply went on past the buffer";
    EXPECT_EQ(std::string(out.buffer.data()).find_first_not_of('x'), std::string::npos);
    EXPECT_TRUE(out.released) << out.release_problem;
  }
}

TEST_F(LongReplyTest, LogKeepsTheFirstMebibyteAndCountsTheRest) {
  struct Row {
    const char *what;
    long long reply; // bytes sent; below 0: until the exchange time-out
    bool cut;
  };
  const Row rows[] = {
      {"one byte under the limit", LOG_REPLY_LIMIT - 1, false},
      {"exactly the limit", LOG_REPLY_LIMIT, false},
      {"one byte over the limit", LOG_REPLY_LIMIT + 1, true},
      {"five mebibytes and seven bytes", 5LL * LOG_REPLY_LIMIT + 7, true},
      {"a reply that never ends", -1, true},
  };
  const std::string request = direct_request("/score/zq.txt");
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    launch_options.log_exchange = 1;
    socket_timeouts.exchange_ms = row.reply < 0 ? SHORT_TIMEOUT_MS : EXCHANGE_TIMEOUT_MS;
    StreamingPeer peer(row.reply);
    ExchangeCall call;
    call.port = peer.port();
    BoundedOutcome bounded = exchange_within(call, BOUNDED_WAIT_MS, [&] { peer.stop(); });
    ASSERT_TRUE(bounded.ended_in_time) << "the exchange did not end";
    const ExchangeOutcome &out = bounded.outcome;
    const long long received = row.reply < 0 ? (long long)out.result : row.reply;
    ASSERT_EQ(out.result, received);

    std::string expected =
        request +
        std::string((size_t)std::min<long long>(received, LOG_REPLY_LIMIT), 'x');
    if (row.cut)
      expected += cut_line(received - LOG_REPLY_LIMIT);
    EXPECT_EQ(out.log.size(), expected.size());
    EXPECT_TRUE(out.log == expected)
        << "the log ends "
        << shown(out.log.substr(out.log.size() > 80 ? out.log.size() - 80 : 0));
    EXPECT_TRUE(out.released) << out.release_problem;
  }
}

} // namespace

// The one line on standard error that each failed exchange writes: the host
// and port, the step that failed and the cause in words with its Winsock
// code. Refusals, look-up failures, a silent peer's time-out and failing
// proxy statuses, from real loopback peers and from faults injected into
// the socket layer. An exchange that succeeds writes nothing.
#include "exchange_fixture.h"
#include "injected_faults.h"
#include "lookup_hooks.h"
#include "scripted_peer.h"
#include "socket_call_hooks.h"

#include "net/http_exchange.h"
#include "posix_socket_calls.h"
#include "res/ranking_host.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct LineCase {
  const char *name;
  std::function<void()> prepare; // injects faults, shortens time-outs
  std::string host;
  int proxy_mode;
  std::vector<std::string> chunks; // the scripted peer's reply
  PeerEnding ending;
  // The line expected, "{port}" standing for the port; empty: no line.
  std::string expected;
  bool refusing_port = false;       // send to a port that refuses instead
  bool prefix_only = false;         // the line need only begin with expected
  const char *shown_host = nullptr; // the host as the line shows it; null: as given
};

class FailureLineTest : public ExchangeTest {};

TEST_F(FailureLineTest, EachFailedExchangeSaysWhereWhichStepAndWhy) {
  const std::string host = "127.0.0.1";
  const LineCase rows[] = {
      {"a refused connection",
       nullptr,
       host,
       0,
       {},
       PeerEnding::close,
       "connect: connection refused (WSAECONNREFUSED 10061)",
       true},
      {"a connection that is never made",
       [] {
         inject_connect_never_completes();
         socket_timeouts.connect_ms = SHORT_TIMEOUT_MS;
       },
       host,
       0,
       {},
       PeerEnding::close,
       "connect: timed out (WSAETIMEDOUT 10060)"},
      {"a name that is not found",
       inject_failed_lookup,
       RANKING_HOST,
       0,
       {},
       PeerEnding::close,
       "look-up: host not found (WSAHOST_NOT_FOUND 11001)"},
      {"a name with no resolver to ask",
       nullptr,
       "no-such-host.invalid",
       0,
       {},
       PeerEnding::close,
       "look-up: ",
       false,
       true},
      {"a look-up that never answers",
       [] {
         posix_socket_calls.sys_getaddrinfo = hanging_getaddrinfo;
         socket_timeouts.connect_ms = SHORT_TIMEOUT_MS;
       },
       "ranking.example",
       0,
       {},
       PeerEnding::close,
       "look-up: timed out (WSAETIMEDOUT 10060)"},
      {"an empty host",
       nullptr,
       "",
       1,
       {},
       PeerEnding::close,
       "look-up: host not found (WSAHOST_NOT_FOUND 11001)"},
      {"a silent peer",
       [] { socket_timeouts.recv_ms = SHORT_TIMEOUT_MS; },
       host,
       0,
       {},
       PeerEnding::stay_silent,
       "time-out: timed out (WSAETIMEDOUT 10060)"},
      {"a proxy that is silent after the header",
       [] { socket_timeouts.recv_ms = SHORT_TIMEOUT_MS; },
       host,
       1,
       {"HTTP/1.1 200 OK\r\n\r\n"},
       PeerEnding::stay_silent,
       "time-out: timed out (WSAETIMEDOUT 10060)"},
      {"a reset before any reply",
       [] { inject_reset_after(0); },
       host,
       0,
       {"*zq*"},
       PeerEnding::close,
       "receive: connection reset by the peer (WSAECONNRESET 10054)"},
      {"a peer that closes without a reply",
       nullptr,
       host,
       0,
       {},
       PeerEnding::close,
       "receive: the connection closed with no reply"},
      {"a proxy reply without a body",
       nullptr,
       host,
       1,
       {"HTTP/1.1 200 OK\r\n\r\n"},
       PeerEnding::close,
       "receive: the reply has no body"},
      {"a proxy's 502",
       nullptr,
       host,
       1,
       {"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 3\r\n\r\nbad"},
       PeerEnding::close,
       "status: HTTP/1.1 502 Bad Gateway"},
      {"a proxy's 407 in two chunks",
       nullptr,
       host,
       1,
       {"HTTP/1.0 407 Proxy Auth", "entication Required\r\n\r\n"},
       PeerEnding::close,
       "status: HTTP/1.0 407 Proxy Authentication Required"},
      {"control bytes in the status line",
       nullptr,
       host,
       1,
       {std::string("HTTP/1.1 500 \x1b[2Jx\r\n\r\nbody")},
       PeerEnding::close,
       "status: HTTP/1.1 500 ?[2Jx"},
      {"a DEL in the status line",
       nullptr,
       host,
       1,
       {std::string("HTTP/1.1 500 \x7f"
                    "x\r\n\r\nbody")},
       PeerEnding::close,
       "status: HTTP/1.1 500 ?x"},
      {"a DEL in the host name",
       inject_failed_lookup,
       "ranking\x7f.example",
       0,
       {},
       PeerEnding::close,
       "look-up: host not found (WSAHOST_NOT_FOUND 11001)",
       false,
       false,
       "ranking?.example"},
      {"a space in the host name",
       inject_failed_lookup,
       "ranking .example",
       0,
       {},
       PeerEnding::close,
       "look-up: host not found (WSAHOST_NOT_FOUND 11001)",
       false,
       false,
       "ranking?.example"},
      {"no socket",
       inject_socket_failure,
       host,
       0,
       {},
       PeerEnding::close,
       "socket: too many open sockets (WSAEMFILE 10024)"},
      {"a reply", nullptr, host, 0, {"*zq*00\n"}, PeerEnding::close, ""},
      {"a proxy's 200 with a body",
       nullptr,
       host,
       1,
       {"HTTP/1.1 200 OK\r\n\r\n*zq*00"},
       PeerEnding::close,
       ""},
  };
  for (const LineCase &row : rows) {
    SCOPED_TRACE(row.name);
    install_bookkeeping();
    socket_timeouts = {TEST_TIMEOUT_MS, TEST_TIMEOUT_MS, EXCHANGE_TIMEOUT_MS};
    if (row.prepare)
      row.prepare();
    launch_options.proxy_mode = row.proxy_mode;
    RefusingPort refusing;
    ScriptedPeer peer({row.chunks, row.ending, row.proxy_mode ? 30u : 19u});
    ExchangeCall call;
    call.host = row.host;
    call.port = row.refusing_port ? refusing.port() : peer.port();

    ExchangeOutcome out = exchange(call);
    // A look-up that never answers is let go, so that no thread of this
    // row outlives it (a hung one would keep the process from ending).
    release_hanging_lookups();

    if (row.expected.empty()) {
      EXPECT_NE(out.result, 0);
      EXPECT_EQ(out.error_output, "");
      continue;
    }
    EXPECT_EQ(out.result, 0);
    std::string shown = row.shown_host ? row.shown_host : row.host;
    std::string where = "zq-register: " + (row.host.empty() ? "(no host)" : shown) + ":" +
                        std::to_string(call.port) + ": ";
    if (row.prefix_only) {
      EXPECT_EQ(out.error_output.substr(0, (where + row.expected).size()),
                where + row.expected);
      EXPECT_EQ(out.error_output.find('\n'), out.error_output.size() - 1)
          << "one line: " << out.error_output;
    } else {
      EXPECT_EQ(out.error_output, where + row.expected + "\n");
    }
    EXPECT_TRUE(out.released) << out.release_problem;
  }
}

// Sending into a connection that the peer has reset: the send is the step
// that failed, though the receive that follows fails too.
TEST_F(FailureLineTest, ASendThatFailsIsNamedBeforeTheReceive) {
  inject_wait_for_reset_after_first_send();
  const std::string target = "/" + std::string(2500, 'z'); // 3 pieces
  ScriptedPeer peer({{}, PeerEnding::reset_after_reading, 1});
  ExchangeCall call;
  call.port = peer.port();
  call.target = target;

  ExchangeOutcome out = exchange(call);

  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.error_output, "zq-register: 127.0.0.1:" + std::to_string(peer.port()) +
                                  ": send: connection reset by the peer "
                                  "(WSAECONNRESET 10054)\n");
}

} // namespace

// http_get and send_in_pieces when the socket calls under them fail or
// behave unusually: faults injected through the layer's table of POSIX
// calls, and real refusals and look-up failures on loopback. Every path
// must release the socket and balance the socket library. The rows of the
// two fault tables are shared with the Windows layer's runner
// (support/socket_fault_rows.h).
#include "exchange_fixture.h"
#include "injected_faults.h"
#include "scripted_peer.h"
#include "socket_call_hooks.h"

#include "app/http_get.h"
#include "net/reply_judgement.h"
#include "net/send_in_pieces.h"
#include "res/ranking_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class SocketFaultTest : public ExchangeTest {};

// The rows are the shared table's (support/socket_fault_rows.h), which the
// Windows layer's runner reads as well.
TEST_F(SocketFaultTest, FailuresBeforeSendingReleaseEverythingAndKeepTheLog) {
  for (const FaultBeforeSending &row : FAULTS_BEFORE_SENDING) {
    SCOPED_TRACE(row.name);
    install_bookkeeping();
    if (!inject_socket_fault(row.fault))
      continue; // no counterpart on this platform
    RefusingPort refusing;
    ScriptedPeer peer({{"*zq*", "00\r\n"}, PeerEnding::close, 19});
    ExchangeCall call;
    call.host = row.host;
    call.port = row.peer == FaultPeer::refusing ? refusing.port() : peer.port();

    ExchangeOutcome out = exchange(call);

    EXPECT_EQ(out.result, 0);
    EXPECT_TRUE(out.buffer == out.buffer_before);
    EXPECT_EQ(out.log, PREVIOUS_LOG);
    EXPECT_TRUE(out.released) << out.release_problem;
    EXPECT_EQ(peer.request(), "");
  }
}

TEST_F(SocketFaultTest, FaultsAfterConnectingStillCountWhatArrived) {
  const std::string target = two_piece_target();
  for (int proxy_mode = 0; proxy_mode <= 1; proxy_mode++) {
    for (const FaultAfterConnecting &row : FAULTS_AFTER_CONNECTING) {
      SCOPED_TRACE(std::string(row.name) + (proxy_mode ? " (proxy mode)" : ""));
      install_bookkeeping();
      if (!inject_socket_fault(row.fault))
        continue; // no counterpart on this platform
      launch_options.proxy_mode = proxy_mode;
      socket_timeouts.recv_ms = row.stays_silent ? SHORT_TIMEOUT_MS : TEST_TIMEOUT_MS;
      const std::string request =
          proxy_mode ? proxy_request(target) : direct_request(target);
      ScriptedPeer peer({row.chunks,
                         row.stays_silent ? PeerEnding::stay_silent : PeerEnding::close,
                         request.size()});
      ExchangeCall call;
      call.port = peer.port();
      call.target = target;

      ExchangeOutcome out = exchange(call);

      EXPECT_EQ(peer.request().size(), request.size());
      EXPECT_TRUE(peer.request() == request);
      EXPECT_EQ(out.result, row.expected_result);
      if (row.expected_text.empty())
        EXPECT_TRUE(out.buffer == out.buffer_before);
      else
        EXPECT_TRUE(buffer_holds(out.buffer, row.expected_text));
      EXPECT_EQ(out.log.substr(0, request.size()), request);
      EXPECT_TRUE(out.released) << out.release_problem;
    }
  }
}

// A peer that resets the connection after the request's first piece: the
// later pieces meet a broken connection (ECONNRESET, then EPIPE), which
// must not raise SIGPIPE and end the process; the exchange fails quietly.
TEST_F(SocketFaultTest, SendingIntoAResetConnectionDoesNotEndTheProcess) {
  inject_wait_for_reset_after_first_send();
  const std::string target = long_target() + std::string(2500, 'z'); // 3 pieces
  ScriptedPeer peer({{}, PeerEnding::reset_after_reading, 1});
  ExchangeCall call;
  call.port = peer.port();
  call.target = target;

  ExchangeOutcome out = exchange(call);

  EXPECT_TRUE(peer.connected());
  EXPECT_EQ(out.result, 0);
  EXPECT_TRUE(out.buffer == out.buffer_before);
  EXPECT_EQ(out.log, direct_request(target));
  EXPECT_TRUE(out.released) << out.release_problem;
}

// Connecting gives up after the connect time-out, and the exchange fails.
// The wait is real: the injected connect never completes.
TEST_F(SocketFaultTest, ConnectGivesUpAfterTheConnectTimeout) {
  inject_connect_never_completes();
  socket_timeouts.connect_ms = SHORT_TIMEOUT_MS;
  ExchangeCall call;
  call.port = 9; // never reached
  ExchangeOutcome out = exchange(call);
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.log, PREVIOUS_LOG);
  EXPECT_TRUE(out.released) << out.release_problem;
}

// A wait that fails is not a wait that found nothing: the call fails at
// once with the wait's own cause, long before its time-out (which would
// show as "timed out").
TEST_F(SocketFaultTest, AFailingPollFailsTheCallAtOnceWithItsCause) {
  socket_timeouts.connect_ms = TEST_TIMEOUT_MS;
  socket_timeouts.recv_ms = TEST_TIMEOUT_MS;
  struct Row {
    const char *what;
    void (*inject)(int);
    int error;
    std::string line;
  } rows[] = {
      {"while connecting", inject_failing_connect_wait, EINVAL,
       "connect: Winsock error 10022"},
      {"while receiving", inject_failing_read_wait, ENOMEM,
       "receive: out of buffer space (WSAENOBUFS 10055)"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    install_bookkeeping();
    row.inject(row.error);
    ScriptedPeer peer(
        {{}, PeerEnding::stay_silent, direct_request("/score/zq.txt").size()});
    ExchangeCall call;
    call.port = peer.port();
    ExchangeOutcome out = exchange(call);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.error_output, "zq-register: 127.0.0.1:" + std::to_string(call.port) +
                                    ": " + row.line + "\n");
    EXPECT_TRUE(out.released) << out.release_problem;
  }
}

// A reply that always has data is cut when the exchange has lasted its
// time-out: the receive then gives 0 with WSAETIMEDOUT, and the reply
// counts as broken off, which its opening bytes may still decide.
TEST_F(SocketFaultTest, AReplyThatNeverEndsIsCutAtTheExchangeTimeout) {
  constexpr int WAIT_MS = 20000;
  socket_timeouts.recv_ms = TEST_TIMEOUT_MS;
  socket_timeouts.exchange_ms = 500;
  struct Row {
    const char *opening;
    bool check_passes;
    bool upload_fails;
  } rows[] = {
      {"*zq*00\r\n", true, false},
      {"OK\n", false, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.opening);
    ScriptedPeer peer(
        {{}, PeerEnding::stay_silent, direct_request("/score/zq.txt").size()});
    inject_endless_recv(row.opening);
    ExchangeCall call;
    call.port = peer.port();
    BoundedOutcome bounded = exchange_within(call, WAIT_MS, stop_endless_recv);
    stop_endless_recv();
    ASSERT_TRUE(bounded.ended_in_time)
        << "the reply still came in after " << WAIT_MS << " ms";
    EXPECT_GT(bounded.outcome.result, 0);
    EXPECT_EQ(reply_head.ending, REPLY_BROKEN_OFF);
    const std::string cut = reply_head.cut;
    EXPECT_EQ(cut.rfind("timed out after ", 0), 0u) << cut;
    EXPECT_NE(cut.find(" bytes (WSAETIMEDOUT 10060)"), std::string::npos) << cut;
    EXPECT_EQ(check_reply_passes(bounded.outcome.buffer.data(), bounded.outcome.result,
                                 reply_head.ending) != 0,
              row.check_passes);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(upload_failed(reply_head, "127.0.0.1", call.port) != 0, row.upload_fails);
    std::string line = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(line.empty(), !row.upload_fails) << line;
    if (row.upload_fails) {
      EXPECT_NE(line.find(": upload: cut: timed out after "), std::string::npos) << line;
    }
    install_bookkeeping();
  }
}

TEST_F(SocketFaultTest, SendInPiecesSendsWholePiecesOf1024AndTheRest) {
  struct Row {
    int32_t length;
    std::vector<size_t> sends;
  };
  const Row rows[] = {
      {0, {}},
      {1, {1}},
      {1023, {1023}},
      {1024, {1024}},
      {1034, {1024, 10}},
      {2048, {1024, 1024}},
      {3000, {1024, 1024, 952}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE("length " + std::to_string(row.length));
    install_bookkeeping();
    record_sends_and_connects();
    std::string data((size_t)row.length, '\0');
    for (int32_t i = 0; i < row.length; i++)
      data[(size_t)i] = (char)('a' + i % 26);
    ScriptedPeer peer({{}, PeerEnding::close, data.size()});

    WSADATA wsa_data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &wsa_data), 0);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    struct sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons((u_short)peer.port());
    address.sin_addr.s_addr = (uint32_t)inet_addr("127.0.0.1");
    ASSERT_EQ(connect(s, (zq_winsock::sockaddr *)&address, sizeof(address)), 0);
    send_in_pieces(s, data.data(), row.length);
    closesocket(s);
    WSACleanup();

    EXPECT_EQ(recorded_send_lengths(), row.sends);
    EXPECT_TRUE(peer.request() == data);
  }
}

// A dotted address is used as it is; a name is looked up, and only the
// first of its addresses is tried.
TEST_F(SocketFaultTest, AddressesAndNames) {
  struct Row {
    const char *name;
    std::string host;
    std::vector<std::string> listed; // injected look-up result; empty: real
    int expected_lookups;
    std::vector<std::string> connects;
    int32_t expected_result;
    int32_t port_above = 0; // added to the peer's port: only the low 16 bits count
  };
  const Row rows[] = {
      {"dotted address", "127.0.0.1", {}, 0, {"127.0.0.1"}, 8},
      {"short dotted form", "127.1", {}, 0, {"127.0.0.1"}, 8},
      {"the ranking host through the hosts file", RANKING_HOST, {}, 1, {"127.0.0.1"}, 8},
      {"first of two addresses answers",
       "ranking.example",
       {"127.0.0.1", "127.0.0.2"},
       1,
       {"127.0.0.1"},
       8},
      {"first of two addresses refuses: the second is not tried",
       "ranking.example",
       {"127.0.0.2", "127.0.0.1"},
       1,
       {"127.0.0.2"},
       0},
      {"a port above 65535 reaches the port of its low 16 bits",
       "127.0.0.1",
       {},
       0,
       {"127.0.0.1"},
       8,
       0x10000},
      {"a port far above 65535 as well",
       "127.0.0.1",
       {},
       0,
       {"127.0.0.1"},
       8,
       0x7FFF0000},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    install_bookkeeping();
    record_sends_and_connects();
    if (!row.listed.empty())
      inject_address_list(row.listed);
    ScriptedPeer peer({{"*zq*00\r\n"}, PeerEnding::close, 19});
    ExchangeCall call;
    call.host = row.host;
    call.port = peer.port() + row.port_above;
    ExchangeOutcome out = exchange(call);
    EXPECT_EQ(out.result, row.expected_result);
    EXPECT_EQ(socket_book.name_lookups, row.expected_lookups);
    EXPECT_EQ(recorded_connect_addresses(), row.connects);
    EXPECT_TRUE(out.released) << out.release_problem;
  }
}

} // namespace

// Socket calls bounded in time, against a peer on loopback in the same
// process (or in the peer process, peer_process.h): which rule ends a wait, and that the
// window's hook runs while a call waits. Every wait of the test itself is bounded and
// fails with a message.
#include "winsock_bounds.h"

#include "bounded_call.h"
#include "exchange_clock.h"
#include "loopback_listener.h"
#include "support/peer_process.h"
#include "support/saved_settings.h"
#include "support/wait_peer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::atomic<int> hook_calls{0};
void count_hook_call() {
  hook_calls++;
}

// The socket library, short time-outs and the counting hook for one test;
// the defaults again afterwards.
class WinsockBounds : public ::testing::Test {
protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    socket_wait_hook = count_hook_call;
    hook_calls = 0;
  }
  void TearDown() override {
    for (SOCKET s : {peer_, client_, listener_})
      if (s != INVALID_SOCKET)
        closesocket(s);
    WSACleanup();
  }

  // A listening socket on 127.0.0.1 and a port the kernel picked.
  void listen_on_loopback() {
    listener_ = ::listen_on_loopback(address_);
    ASSERT_NE(listener_, INVALID_SOCKET);
  }

  // Connects a client through the bounded call and accepts it as peer_,
  // which the test closes itself or leaves to TearDown.
  SOCKET connect_client() {
    client_ = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(connect_bounded(client_, (sockaddr *)&address_, sizeof(address_)), 0);
    peer_ = accept(listener_, nullptr, nullptr);
    return peer_;
  }

  // Connects a client through the bounded call to a peer of its own (one
  // that the test does not accept itself) on loopback at port.
  void connect_client_to(int port) {
    address_.sin_family = AF_INET;
    address_.sin_port = htons((u_short)port);
    address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    client_ = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect_bounded(client_, (sockaddr *)&address_, sizeof(address_)), 0);
  }

  // Closes the accepted end of the connection.
  void close_peer() {
    closesocket(peer_);
    peer_ = INVALID_SOCKET;
  }

  // Runs one bounded receive beside the test; its result, or -2 (with a
  // failure) when it did not return within CALL_BOUND. The call's
  // WSAGetLastError goes to last_error_.
  int receive_within_bound(char *buffer, int size, const char *what) {
    int n = -2;
    bool returned = returns_within(
        CALL_BOUND,
        [&] {
          n = recv_bounded(client_, buffer, size, 0);
          // The cause is the receiving thread's own.
          last_error_ = WSAGetLastError();
        },
        [&] { shutdown(client_, 2); }, what);
    if (!returned) {
      ADD_FAILURE() << what << ": the receive did not return";
      return -2;
    }
    return n;
  }

  SOCKET listener_ = INVALID_SOCKET;
  SOCKET client_ = INVALID_SOCKET;
  SOCKET peer_ = INVALID_SOCKET;
  sockaddr_in address_ = {};
  SavedSettings saved_;
  int last_error_ = 0;
};

TEST_F(WinsockBounds, ConnectToAClosedPortFailsWithTheCause) {
  ASSERT_NO_FATAL_FAILURE(listen_on_loopback());
  closesocket(listener_);
  listener_ = INVALID_SOCKET;
  client_ = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(connect_bounded(client_, (sockaddr *)&address_, sizeof(address_)),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
}

// Part of a reply, then silence: the silence limit ends the exchange long
// before the exchange cap would, and the hook runs while it waits.
TEST_F(WinsockBounds, SilenceAfterPartOfAReplyEndsItAsIfClosed) {
  socket_timeouts = {5000, 300, 600000};
  ASSERT_NO_FATAL_FAILURE(listen_on_loopback());
  SOCKET peer = connect_client();
  ASSERT_NE(peer, INVALID_SOCKET);
  ASSERT_EQ(send(peer, "*zq*", 4, 0), 4);
  char buffer[64];
  EXPECT_EQ(receive_within_bound(buffer, sizeof(buffer), "first part"), 4);
  hook_calls = 0;
  EXPECT_EQ(receive_within_bound(buffer, sizeof(buffer), "silence"), 0);
  EXPECT_EQ(last_error_, WSAETIMEDOUT);
  EXPECT_GT(hook_calls.load(), 0);
  close_peer();
}

// A peer that never stops sending: the exchange cap ends it although the
// silence limit is never reached.
TEST_F(WinsockBounds, PeerThatSendsForEverIsCutOffByTheExchangeCap) {
  socket_timeouts = {5000, 600000, 500};
  // A byte every 20 ms for longer than the test waits.
  WaitPeer peer(PeerBehaviour::trickle, (int)(2 * CALL_BOUND.count()));
  ASSERT_NE(peer.port(), 0) << "the peer could not listen";
  ASSERT_NO_FATAL_FAILURE(connect_client_to(peer.port()));
  long total = 0;
  bool ended = returns_within(
      CALL_BOUND,
      [&] {
        char buffer[64];
        for (int n; (n = recv_bounded(client_, buffer, sizeof(buffer), 0)) > 0;)
          total += n;
      },
      [&] { shutdown(client_, 2); }, "a peer that sends for ever");
  EXPECT_TRUE(ended) << "the exchange cap did not end the reply";
  EXPECT_GT(total, 0);
}

TEST_F(WinsockBounds, SendingCompletesEveryPieceOfALargeRequest) {
  const std::string data(4 << 20, 'r');
  if (peer_process_port() != 0) {
    // The reader is a peer of the peer process, which counts what arrives.
    PeerProcessSession reader("drain " + std::to_string(CALL_BOUND.count()) + "\n");
    ASSERT_NE(reader.port(), 0) << "no reader";
    ASSERT_NO_FATAL_FAILURE(connect_client_to(reader.port()));
    EXPECT_EQ(send_whole(client_, data.data(), (int)data.size(), 0), (int)data.size());
    shutdown(client_, 1);
    const PeerProcessSession::Ending &read = reader.end();
    EXPECT_FALSE(read.cut_off) << "the reader did not see the end within the bound";
    EXPECT_EQ(read.count, (long long)data.size());
    return;
  }
  ASSERT_NO_FATAL_FAILURE(listen_on_loopback());
  SOCKET peer = connect_client();
  ASSERT_NE(peer, INVALID_SOCKET);
  auto reader = std::async(std::launch::async, [&] {
    long total = 0;
    char buffer[4096];
    for (int n; (n = recv(peer, buffer, sizeof(buffer), 0)) > 0;) {
      total += n;
      std::this_thread::sleep_for(std::chrono::microseconds(total % 64 == 0 ? 100 : 0));
    }
    return total;
  });
  EXPECT_EQ(send_whole(client_, data.data(), (int)data.size(), 0), (int)data.size());
  shutdown(client_, 1);
  ASSERT_EQ(reader.wait_for(CALL_BOUND), std::future_status::ready);
  EXPECT_EQ(reader.get(), (long)data.size());
  close_peer();
}

// Closing a socket forgets when it was connected: a socket that later gets
// the same handle is not cut by an exchange that it never had.
TEST_F(WinsockBounds, ClosingASocketForgetsItsConnectionTime) {
  socket_timeouts = {5000, 60000, 1000};
  ASSERT_NO_FATAL_FAILURE(listen_on_loopback());
  ASSERT_NE(connect_client(), INVALID_SOCKET);
  EXPECT_LE(receive_wait_ms(client_), 1000) << "the connection's time was not kept";
  ASSERT_EQ(closesocket_bounded(client_), 0);
  EXPECT_EQ(receive_wait_ms(client_), 60000) << "the closed socket's time was kept";
  client_ = INVALID_SOCKET;
}

TEST_F(WinsockBounds, NameLookUpGivesTheFirstAddressOrFails) {
  struct hostent *entry = gethostbyname_bounded("localhost");
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(entry->h_addr_list[0], nullptr);
  EXPECT_EQ(*(u_long *)entry->h_addr_list[0], htonl(INADDR_LOOPBACK));
  EXPECT_EQ(gethostbyname_bounded("no-such-host.invalid"), nullptr);
  EXPECT_EQ(gethostbyname_bounded(""), nullptr);
  EXPECT_EQ(gethostbyname_bounded(std::string(300, 'a').c_str()), nullptr);
}

} // namespace

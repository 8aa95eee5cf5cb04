// Faults injected into the Windows layer through its Winsock call table
// (winsock_calls.h), as the Linux tests inject them through
// posix_socket_calls: each failure before the request is sent gives 0,
// leaves the buffer and an earlier log alone, sends nothing, and releases
// every socket and the socket library. Run under Wine on the real Winsock.
#include "case_peer.h"

#include "app/launch_options.h"
#include "net/http_exchange.h"
#include "platform.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const char PREVIOUS_LOG[] = "<p>the previous exchange</p>\n";
constexpr const char REQUEST[] = "GET /score/zq.txt\r\n";

// Winsock's own calls, which the counting entries pass on to (the names
// themselves lead back into the table through platform.h's macros, which
// the parentheses around a member's name keep out).
WinsockCalls real_calls;

// What the exchange took and gave back.
int startups, cleanups, sockets_made, sockets_closed;
int WINAPI counting_startup(WORD version, LPWSADATA data) {
  int result = real_calls.startup(version, data);
  if (result == 0)
    startups++;
  return result;
}
int WINAPI counting_cleanup(void) {
  cleanups++;
  return real_calls.cleanup();
}
SOCKET WINAPI counting_socket(int family, int type, int protocol) {
  SOCKET s = (real_calls.socket)(family, type, protocol);
  if (s != INVALID_SOCKET)
    sockets_made++;
  return s;
}
int WINAPI counting_closesocket(SOCKET s) {
  sockets_closed++;
  return (real_calls.closesocket)(s);
}

int WINAPI failed_startup(WORD, LPWSADATA) {
  return WSASYSNOTREADY;
}
SOCKET WINAPI failed_socket(int, int, int) {
  WSASetLastError(WSAEMFILE);
  return INVALID_SOCKET;
}
int WINAPI refused_connect(SOCKET, const struct sockaddr *, int) {
  WSASetLastError(WSAECONNREFUSED);
  return SOCKET_ERROR;
}
struct hostent *WINAPI failed_lookup(const char *) {
  WSASetLastError(WSAHOST_NOT_FOUND);
  return nullptr;
}
int WINAPI failed_nonblocking(SOCKET, __LONG32, u_long *) {
  WSASetLastError(WSAENETDOWN);
  return SOCKET_ERROR;
}

struct FaultRow {
  const char *name;
  void (*inject)();
  const char *host;
};

class SocketFaults : public ::testing::Test {
protected:
  void SetUp() override {
    reset_winsock_calls();
    real_calls = winsock_calls;
    saved_options_ = launch_options;
    saved_timeouts_ = socket_timeouts;
    socket_timeouts = {5000, 5000, 20000};
  }
  void TearDown() override {
    reset_winsock_calls();
    launch_options = saved_options_;
    socket_timeouts = saved_timeouts_;
  }

private:
  LaunchOptions saved_options_{};
  SocketTimeouts saved_timeouts_{};
};

TEST_F(SocketFaults, FailuresBeforeSendingReleaseEverythingAndKeepTheLog) {
  const FaultRow rows[] = {
      {"no socket library", [] { winsock_calls.startup = failed_startup; }, "127.0.0.1"},
      {"no socket", [] { winsock_calls.socket = failed_socket; }, "127.0.0.1"},
      {"injected refusal", [] { winsock_calls.connect = refused_connect; }, "127.0.0.1"},
      {"injected name look-up failure",
       [] { winsock_calls.gethostbyname = failed_lookup; }, "ranking.example"},
      {"socket cannot be made non-blocking",
       [] { winsock_calls.ioctlsocket = failed_nonblocking; }, "127.0.0.1"},
  };
  WSADATA data;
  ASSERT_EQ(real_calls.startup(MAKEWORD(1, 1), &data), 0); // for the peer
  for (const FaultRow &row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDirectory scratch;
    std::ofstream(EXCHANGE_LOG_NAME, std::ios::binary) << PREVIOUS_LOG;
    launch_options.proxy_mode = 0;
    launch_options.log_exchange = 1;
    startups = cleanups = sockets_made = sockets_closed = 0;
    reset_winsock_calls();
    winsock_calls.startup = counting_startup;
    winsock_calls.cleanup = counting_cleanup;
    winsock_calls.socket = counting_socket;
    winsock_calls.closesocket = counting_closesocket;
    row.inject();
    CasePeer peer({"*zq*00\r\n"}, false, sizeof(REQUEST) - 1);
    ASSERT_NE(peer.port(), 0) << "no loopback peer";
    char buffer[64] = "old text";

    int32_t result =
        http_get(buffer, sizeof(buffer), row.host, peer.port(), "/score/zq.txt");
    reset_winsock_calls();

    EXPECT_EQ(result, 0);
    EXPECT_STREQ(buffer, "old text");
    std::ifstream log(EXCHANGE_LOG_NAME, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(log), {}), PREVIOUS_LOG);
    EXPECT_EQ(sockets_closed, sockets_made) << "every socket made is closed";
    EXPECT_EQ(cleanups, startups) << "the socket library is ended as often as started";
    EXPECT_EQ(peer.request(), "");
  }
  real_calls.cleanup();
}

} // namespace

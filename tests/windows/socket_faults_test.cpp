// The socket-fault table shared with the Linux runner
// (support/socket_fault_rows.h), its faults injected into the Windows layer
// through its Winsock call table (winsock_calls.h), as the Linux tests
// inject them through posix_socket_calls. A failure before the request is
// sent gives 0, leaves the buffer and an earlier log alone and sends
// nothing; a fault after connecting still counts what arrived. Every path
// releases every socket and the socket library. Run under Wine on the real
// Winsock.
#include "bounded_call.h"
#include "case_peer.h"
#include "exchange_rows.h"
#include "polling_select.h"

#include "app/http_get.h"
#include "app/launch_options.h"
#include "net/reply_judgement.h"
#include "platform.h"
#include "support/http_cases.h"
#include "support/socket_fault_rows.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const char REQUEST[] = "GET /score/zq.txt\r\n";

// Winsock's own calls, which the counting and faulty entries pass on to
// (the names themselves lead back into the table through platform.h's
// macros, which the parentheses around a member's name keep out).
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
// A connection attempt that goes on in the background, is reported ready
// at once and then found refused.
int WINAPI connect_in_background(SOCKET, const struct sockaddr *, int) {
  WSASetLastError(WSAEWOULDBLOCK);
  return SOCKET_ERROR;
}
int WINAPI select_reports_ready(int, fd_set *, fd_set *, fd_set *, const PTIMEVAL) {
  return 1;
}
int WINAPI refusal_pending(SOCKET, int, int, char *value, int *length) {
  int error = WSAECONNREFUSED;
  memcpy(value, &error, sizeof(error));
  *length = sizeof(error);
  return 0;
}
struct hostent *WINAPI failed_lookup(const char *) {
  WSASetLastError(WSAHOST_NOT_FOUND);
  return nullptr;
}
int WINAPI failed_nonblocking(SOCKET, __LONG32, u_long *) {
  WSASetLastError(WSAENETDOWN);
  return SOCKET_ERROR;
}

// A connection attempt whose select never reports it ready.
int WINAPI select_never_ready(int, fd_set *, fd_set *, fd_set *, const PTIMEVAL limit) {
  Sleep((DWORD)(limit ? limit->tv_sec * 1000 + limit->tv_usec / 1000 : 0));
  return 0;
}
// A select that fails at once; only when it waits to read, with
// failing_read_select_only.
bool failing_read_select_only;
int WINAPI failing_select(int nfds, fd_set *readable, fd_set *writable, fd_set *failed,
                          const PTIMEVAL limit) {
  if (failing_read_select_only && !readable)
    return (real_calls.select)(nfds, readable, writable, failed, limit);
  WSASetLastError(WSAENOBUFS);
  return SOCKET_ERROR;
}
// recv always has data, "OK\n" first, until endless_stopped or, where
// nothing else stops it (a bounded call without threads, bounded_call.h),
// until endless_end.
long long endless_given;
volatile bool endless_stopped;
std::chrono::steady_clock::time_point endless_end;
int WINAPI endless_recv(SOCKET, char *buf, int len, int) {
  if (endless_stopped || std::chrono::steady_clock::now() >= endless_end)
    return 0;
  static const char opening[] = "OK\n";
  for (int i = 0; i < len; i++, endless_given++)
    buf[i] =
        endless_given < (long long)sizeof(opening) - 1 ? opening[endless_given] : 'x';
  return len;
}

// recv passes on reset_after_chunks chunks, then finds the connection reset.
int reset_after_chunks, chunks_passed;
int WINAPI resetting_recv(SOCKET s, char *buf, int len, int flags) {
  if (chunks_passed >= reset_after_chunks) {
    WSASetLastError(WSAECONNRESET);
    return SOCKET_ERROR;
  }
  int n = counting_recv(s, buf, len, flags);
  if (n > 0)
    chunks_passed++;
  return n;
}
// Each send takes at most most_per_send bytes.
int most_per_send;
int WINAPI short_send(SOCKET s, const char *buf, int len, int flags) {
  return (real_calls.send)(s, buf, std::min(len, most_per_send), flags);
}

// Puts a row's fault into winsock_calls; false when it has no counterpart
// here: Winsock's calls are not interrupted by signals.
bool inject_socket_fault(SocketFault fault) {
  switch (fault) {
  case SocketFault::none:
    return true;
  case SocketFault::startup_failure:
    winsock_calls.startup = failed_startup;
    return true;
  case SocketFault::refused_connect:
    winsock_calls.connect = refused_connect;
    return true;
  case SocketFault::connect_error_after_wait:
    winsock_calls.connect = connect_in_background;
    winsock_calls.select = select_reports_ready;
    winsock_calls.getsockopt = refusal_pending;
    return true;
  case SocketFault::failed_lookup:
    winsock_calls.gethostbyname = failed_lookup;
    return true;
  case SocketFault::socket_failure:
    winsock_calls.socket = failed_socket;
    return true;
  case SocketFault::nonblocking_failure:
    winsock_calls.ioctlsocket = failed_nonblocking;
    return true;
  case SocketFault::reset_after_first_chunk:
  case SocketFault::reset_before_any_chunk:
    reset_after_chunks = fault == SocketFault::reset_after_first_chunk ? 1 : 0;
    chunks_passed = 0;
    winsock_calls.recv = resetting_recv;
    return true;
  case SocketFault::sends_of_at_most_7:
  case SocketFault::sends_of_at_most_1000:
    most_per_send = fault == SocketFault::sends_of_at_most_7 ? 7 : 1000;
    winsock_calls.send = short_send;
    return true;
  case SocketFault::interruptions:
    return false;
  }
  return false;
}

// The table with the counting entries in it, before a row's fault; the
// case peer paces its chunks by the reply bytes counted.
void install_counting() {
  startups = cleanups = sockets_made = sockets_closed = 0;
  reset_winsock_calls();
  winsock_calls.startup = counting_startup;
  winsock_calls.cleanup = counting_cleanup;
  winsock_calls.socket = counting_socket;
  winsock_calls.closesocket = counting_closesocket;
  winsock_calls.recv = counting_recv;
  if (under_qemu())
    winsock_calls.select = polling_select;
}

// A loopback port that refuses connections: bound, never listening.
class RefusingPort {
public:
  RefusingPort() {
    s_ = (real_calls.socket)(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    if (s_ != INVALID_SOCKET && bind(s_, (sockaddr *)&address, sizeof(address)) == 0 &&
        getsockname(s_, (sockaddr *)&address, &length) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() {
    if (s_ != INVALID_SOCKET)
      (real_calls.closesocket)(s_);
  }
  RefusingPort(const RefusingPort &) = delete;
  RefusingPort &operator=(const RefusingPort &) = delete;
  int port() const { return port_; }

private:
  SOCKET s_ = INVALID_SOCKET;
  int port_ = 0;
};

class SocketFaults : public ::testing::Test {
protected:
  void SetUp() override {
    reset_winsock_calls();
    real_calls = winsock_calls;
    if (under_qemu())
      real_calls.select = polling_select;
    saved_options_ = launch_options;
    saved_timeouts_ = socket_timeouts;
    socket_timeouts = {5000, 5000, 20000};
    WSADATA data;
    ASSERT_EQ(real_calls.startup(MAKEWORD(1, 1), &data), 0); // for the peer
    started_ = true;
  }
  void TearDown() override {
    reset_winsock_calls();
    launch_options = saved_options_;
    socket_timeouts = saved_timeouts_;
    if (started_)
      real_calls.cleanup();
  }

private:
  LaunchOptions saved_options_{};
  SocketTimeouts saved_timeouts_{};
  bool started_ = false;
};

// The rows before sending whose host is a name (by_name) or an address.
// The name rows run as a test of their own: the program looks a name up
// on a thread that then ends, and the 32-bit program under qemu runs them
// in a process of their own (CMakeLists.txt).
void expect_failures_before_sending(bool by_name) {
  for (const FaultBeforeSending &row : FAULTS_BEFORE_SENDING) {
    if ((inet_addr(row.host) == INADDR_NONE) != by_name)
      continue;
    SCOPED_TRACE(row.name);
    ScratchDirectory scratch;
    std::ofstream(EXCHANGE_LOG_NAME, std::ios::binary) << PREVIOUS_LOG;
    launch_options.proxy_mode = 0;
    launch_options.log_exchange = 1;
    RefusingPort refusing;
    install_counting();
    if (!inject_socket_fault(row.fault))
      continue; // no counterpart on this platform
    CasePeer peer({"*zq*", "00\r\n"}, false, sizeof(REQUEST) - 1);
    ASSERT_NE(peer.port(), 0) << "no loopback peer";
    ASSERT_NE(refusing.port(), 0) << "no refusing port";
    char buffer[64] = "old text";

    int32_t result = http_get_within_bound(
        peer, buffer, sizeof(buffer), row.host,
        row.peer == FaultPeer::refusing ? refusing.port() : peer.port(), TARGET,
        row.name);
    reset_winsock_calls();

    EXPECT_EQ(result, 0);
    EXPECT_STREQ(buffer, "old text");
    EXPECT_EQ(whole_file(EXCHANGE_LOG_NAME), PREVIOUS_LOG);
    EXPECT_EQ(sockets_closed, sockets_made) << "every socket made is closed";
    EXPECT_EQ(cleanups, startups) << "the socket library is ended as often as started";
    EXPECT_EQ(peer.request(), "");
  }
}

TEST_F(SocketFaults, FailuresBeforeSendingReleaseEverythingAndKeepTheLog) {
  expect_failures_before_sending(false);
}

TEST_F(SocketFaults, NameLookUpFailuresBeforeSendingReleaseEverythingAndKeepTheLog) {
  expect_failures_before_sending(true);
}

TEST_F(SocketFaults, FaultsAfterConnectingStillCountWhatArrived) {
  const std::string target = two_piece_target();
  for (int proxy_mode = 0; proxy_mode <= 1; proxy_mode++) {
    for (const FaultAfterConnecting &row : FAULTS_AFTER_CONNECTING) {
      SCOPED_TRACE(std::string(row.name) + (proxy_mode ? " (proxy mode)" : ""));
      ScratchDirectory scratch;
      std::ofstream(EXCHANGE_LOG_NAME, std::ios::binary) << PREVIOUS_LOG;
      launch_options.proxy_mode = proxy_mode;
      launch_options.log_exchange = 1;
      socket_timeouts.recv_ms = row.stays_silent ? SILENCE_MS : REPLY_MS;
      install_counting();
      if (!inject_socket_fault(row.fault))
        continue; // no counterpart on this platform
      const std::string request =
          "GET " + target + (proxy_mode ? " HTTP/1.1\r\n\r\n" : "\r\n");
      CasePeer peer(row.chunks, row.stays_silent, request.size());
      ASSERT_NE(peer.port(), 0) << "no loopback peer";
      std::vector<char> buffer(RECEIVE_BUFFER_SIZE, (char)0xA5);
      memcpy(buffer.data(), "old text", sizeof("old text"));
      const std::vector<char> before = buffer;

      int32_t result =
          http_get_within_bound(peer, buffer.data(), (int32_t)buffer.size(), "127.0.0.1",
                                peer.port(), target.c_str(), row.name);
      reset_winsock_calls();

      EXPECT_EQ(peer.request().size(), request.size());
      EXPECT_TRUE(peer.request() == request);
      EXPECT_EQ(result, row.expected_result);
      if (row.expected_text.empty())
        EXPECT_TRUE(buffer == before);
      else
        EXPECT_TRUE(buffer_holds(buffer, row.expected_text));
      EXPECT_EQ(whole_file(EXCHANGE_LOG_NAME).substr(0, request.size()), request);
      EXPECT_EQ(sockets_closed, sockets_made) << "every socket made is closed";
      EXPECT_EQ(cleanups, startups) << "the socket library is ended as often as started";
    }
  }
}

// The waits under connect and recv: a connection never made ends with the
// connect time-out's own cause, a select that fails ends the call at once
// with its cause (the time-outs here are far longer), and a reply that
// always has data is cut at the exchange time-out as a time-out.
TEST_F(SocketFaults, WaitsEndWithTheirOwnCause) {
  struct Row {
    const char *what;
    void (*inject)();
    std::string line;
  } rows[] = {
      {"a connection that is never made",
       [] {
         winsock_calls.connect = connect_in_background;
         winsock_calls.select = select_never_ready;
         socket_timeouts.connect_ms = SILENCE_MS;
       },
       "connect: timed out (WSAETIMEDOUT 10060)"},
      {"a select that fails while connecting",
       [] {
         winsock_calls.connect = connect_in_background;
         failing_read_select_only = false;
         winsock_calls.select = failing_select;
       },
       "connect: out of buffer space (WSAENOBUFS 10055)"},
      {"a select that fails while receiving",
       [] {
         failing_read_select_only = true;
         winsock_calls.select = failing_select;
       },
       "receive: out of buffer space (WSAENOBUFS 10055)"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDirectory scratch;
    launch_options.proxy_mode = 0;
    launch_options.log_exchange = 0;
    socket_timeouts = {REPLY_MS, REPLY_MS, 20000};
    install_counting();
    row.inject();
    CasePeer peer({}, true, sizeof(REQUEST) - 1);
    ASSERT_NE(peer.port(), 0) << "no loopback peer";
    char buffer[64] = "old text";
    ::testing::internal::CaptureStderr();
    int32_t result = http_get_within_bound(peer, buffer, sizeof(buffer), "127.0.0.1",
                                           peer.port(), TARGET, row.what);
    std::string line = ::testing::internal::GetCapturedStderr();
    reset_winsock_calls();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(line, "zq-register: 127.0.0.1:" + std::to_string(peer.port()) + ": " +
                        row.line + "\n");
    EXPECT_EQ(sockets_closed, sockets_made) << "every socket made is closed";
    EXPECT_EQ(cleanups, startups) << "the socket library is ended as often as started";
  }
}

TEST_F(SocketFaults, AReplyThatNeverEndsIsCutAtTheExchangeTimeout) {
  ScratchDirectory scratch;
  launch_options.proxy_mode = 0;
  launch_options.log_exchange = 0;
  socket_timeouts = {REPLY_MS, REPLY_MS, 500};
  endless_given = 0;
  endless_stopped = false;
  endless_end = std::chrono::steady_clock::now() + 2 * CALL_BOUND;
  install_counting();
  winsock_calls.recv = endless_recv;
  CasePeer peer({}, true, sizeof(REQUEST) - 1);
  ASSERT_NE(peer.port(), 0) << "no loopback peer";
  char buffer[1024] = "old text";
  int32_t result = 0;
  // The flood stops if the exchange does not end it first.
  bool cut_by_the_exchange = returns_within(
      CALL_BOUND,
      [&] {
        result = http_get(buffer, sizeof(buffer), "127.0.0.1", peer.port(), TARGET);
      },
      [] { endless_stopped = true; }, "a reply that never ends");
  reset_winsock_calls();
  EXPECT_TRUE(cut_by_the_exchange) << "the reply came in until the test stopped it";
  EXPECT_GT(result, 0);
  EXPECT_EQ(reply_head.ending, REPLY_BROKEN_OFF);
  EXPECT_EQ(std::string(reply_head.cut).rfind("timed out after ", 0), 0u)
      << reply_head.cut;
  ::testing::internal::CaptureStderr();
  EXPECT_NE(upload_failed(reply_head, "127.0.0.1", peer.port()), 0);
  std::string line = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(line.find(": upload: cut: timed out after "), std::string::npos) << line;
}

} // namespace

// The control connection to the peer process, over the real Winsock.
#include "peer_process.h"

#include <winsock.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// How long the peer process may take to answer at most: the longest bound
// of a peer, and then some.
constexpr int ANSWER_WAIT_S = 120;

// Waits until s is readable (for_write: writable) or ANSWER_WAIT_S have
// passed. The control socket is non-blocking and waits only in select:
// under 32-bit Wine in qemu, a blocking socket call was seen never to
// return although its connection was made.
bool ready(SOCKET s, bool for_write) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval limit = {ANSWER_WAIT_S, 0};
  return select(0, for_write ? nullptr : &set, for_write ? &set : nullptr, nullptr,
                &limit) == 1;
}

// One byte into c; false when the connection ended or failed.
bool read_byte(SOCKET s, char &c) {
  for (;;) {
    int n = recv(s, &c, 1, 0);
    if (n == 1)
      return true;
    if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK || !ready(s, false))
      return false;
  }
}

// Reads up to the next newline (dropped) into line; false when the
// connection ended first.
bool read_line(SOCKET s, std::string &line) {
  line.clear();
  for (char c;;) {
    if (!read_byte(s, c))
      return false;
    if (c == '\n')
      return true;
    line += c;
  }
}

bool send_text(SOCKET s, const std::string &text) {
  for (size_t done = 0; done < text.size();) {
    int n = send(s, text.data() + done, (int)(text.size() - done), 0);
    if (n > 0)
      done += (size_t)n;
    else if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK || !ready(s, true))
      return false;
  }
  return true;
}

bool connect_to_port(SOCKET s, int port) {
  u_long non_blocking = 1;
  if (ioctlsocket(s, FIONBIO, &non_blocking) != 0)
    return false;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons((u_short)port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, (sockaddr *)&address, sizeof(address)) == 0)
    return true;
  if (WSAGetLastError() != WSAEWOULDBLOCK || !ready(s, true))
    return false;
  int error = 0;
  int length = sizeof(error);
  return getsockopt(s, SOL_SOCKET, SO_ERROR, (char *)&error, &length) == 0 && error == 0;
}

} // namespace

int peer_process_port() {
  static const int port = [] {
    const char *text = getenv("ZQ_TEST_PEER_PORT");
    return text ? atoi(text) : 0;
  }();
  return port;
}

PeerProcessSession::PeerProcessSession(const std::string &order)
    : control_((unsigned long long)INVALID_SOCKET) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET)
    return;
  control_ = (unsigned long long)s;
  std::string line;
  if (!connect_to_port(s, peer_process_port()) || !send_text(s, order) ||
      !read_line(s, line) || sscanf(line.c_str(), "port %d", &port_) != 1) {
    fprintf(stderr, "peer process: could not order \"%.40s\"\n", order.c_str());
    port_ = 0;
  }
}

PeerProcessSession::~PeerProcessSession() {
  end();
  if ((SOCKET)control_ != INVALID_SOCKET)
    closesocket((SOCKET)control_);
}

void PeerProcessSession::report_taken(long total) {
  if (port_ != 0 && !ended_)
    send_text((SOCKET)control_, "taken " + std::to_string(total) + "\n");
}

const PeerProcessSession::Ending &PeerProcessSession::end() {
  if (ended_ || port_ == 0)
    return ending_;
  ended_ = true;
  SOCKET s = (SOCKET)control_;
  std::string line;
  int cut_off = 0;
  long long count = 0;
  long length = 0;
  if (!send_text(s, "end\n") || !read_line(s, line) ||
      sscanf(line.c_str(), "ended %d %lld %ld", &cut_off, &count, &length) != 3) {
    fprintf(stderr, "peer process: no answer to end\n");
    return ending_;
  }
  ending_.cut_off = cut_off != 0;
  ending_.count = count;
  ending_.request.resize((size_t)length);
  for (long done = 0; done < length; done++)
    if (!read_byte(s, ending_.request[(size_t)done])) {
      ending_.request.resize((size_t)done);
      break;
    }
  return ending_;
}

// The control connection to the peer process, over the real Winsock.
#include "peer_process.h"

#include <windows.h>
#include <winsock.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// How long the peer process may take to answer at most: the longest bound
// of a peer, and then some.
constexpr auto ANSWER_WAIT = std::chrono::seconds(120);

// The control socket is non-blocking, and its calls are tried again after
// a pause of a millisecond until ANSWER_WAIT has passed: under 32-bit Wine
// in qemu, a blocking socket call and a select were each seen never to
// return although their connection was made and bytes had arrived.
// Whether the call that just failed is to be tried again, after the pause.
bool try_again(std::chrono::steady_clock::time_point deadline) {
  int cause = WSAGetLastError();
  if ((cause != WSAEWOULDBLOCK && cause != WSAENOTCONN && cause != WSAEALREADY) ||
      std::chrono::steady_clock::now() >= deadline)
    return false;
  Sleep(1);
  return true;
}

std::chrono::steady_clock::time_point answer_deadline() {
  return std::chrono::steady_clock::now() + ANSWER_WAIT;
}

// Fills bytes[0..length) from s; false when the connection ended first.
bool read_bytes(SOCKET s, char *bytes, long length) {
  auto deadline = answer_deadline();
  for (long done = 0; done < length;) {
    int n = recv(s, bytes + done, (int)(length - done), 0);
    if (n > 0)
      done += n;
    else if (n == 0 || !try_again(deadline))
      return false;
  }
  return true;
}

// Reads up to the next newline (dropped) into line; false when the
// connection ended first.
bool read_line(SOCKET s, std::string &line) {
  line.clear();
  for (char c;;) {
    if (!read_bytes(s, &c, 1))
      return false;
    if (c == '\n')
      return true;
    line += c;
  }
}

// Sends text whole; a connection still being made is waited for.
bool send_text(SOCKET s, const std::string &text) {
  auto deadline = answer_deadline();
  for (size_t done = 0; done < text.size();) {
    int n = send(s, text.data() + done, (int)(text.size() - done), 0);
    if (n > 0)
      done += (size_t)n;
    else if (n == 0 || !try_again(deadline))
      return false;
  }
  return true;
}

// Starts connecting s to the port on 127.0.0.1; the first send waits.
bool connect_to_port(SOCKET s, int port) {
  u_long non_blocking = 1;
  if (ioctlsocket(s, FIONBIO, &non_blocking) != 0)
    return false;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons((u_short)port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return connect(s, (sockaddr *)&address, sizeof(address)) == 0 ||
         WSAGetLastError() == WSAEWOULDBLOCK;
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
  if (!read_bytes(s, &ending_.request[0], length))
    fprintf(stderr, "peer process: the request it received did not come whole\n");
  return ending_;
}

#include "case_peer.h"

#include "loopback_listener.h"

#include <chrono>

namespace {

using namespace std::chrono_literals;

// Long enough on a loaded machine for the client to take a chunk before
// the next one comes.
constexpr auto CHUNK_PAUSE = 150ms;
// Every wait of the peer ends after this at the latest.
constexpr int WAIT_LIMIT_MS = 20000;
constexpr int POLL_MS = 50;

// Whether the socket becomes readable within POLL_MS.
bool readable(SOCKET s) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval wait = {0, POLL_MS * 1000};
  return select(0, &set, nullptr, nullptr, &wait) == 1;
}

} // namespace

CasePeer::CasePeer(std::vector<std::string> chunks, bool stays_silent,
                   size_t request_length, bool resets)
    : chunks_(std::move(chunks)), stays_silent_(stays_silent),
      request_length_(request_length), resets_(resets) {
  sockaddr_in address;
  listener_ = listen_on_loopback(address);
  if (listener_ == INVALID_SOCKET)
    return;
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

CasePeer::~CasePeer() {
  request();
  if (listener_ != INVALID_SOCKET)
    closesocket(listener_);
}

const std::string &CasePeer::request() {
  stop_ = true;
  if (thread_.joinable())
    thread_.join();
  return request_;
}

void CasePeer::serve() {
  int waited = 0;
  while (!readable(listener_))
    if ((waited += POLL_MS) > WAIT_LIMIT_MS || stop_)
      return;
  SOCKET client = accept(listener_, nullptr, nullptr);
  if (client == INVALID_SOCKET)
    return;
  char piece[1024];
  waited = 0;
  while (request_.size() < request_length_ && waited <= WAIT_LIMIT_MS) {
    if (!readable(client)) {
      waited += POLL_MS;
      continue;
    }
    int n = recv(client, piece, sizeof(piece), 0);
    if (n <= 0)
      break;
    request_.append(piece, (size_t)n);
  }
  for (const std::string &chunk : chunks_) {
    for (size_t sent = 0; sent < chunk.size();) {
      int n = send(client, chunk.data() + sent, (int)(chunk.size() - sent), 0);
      if (n <= 0)
        break;
      sent += (size_t)n;
    }
    std::this_thread::sleep_for(CHUNK_PAUSE);
  }
  // Silent: until the client closes (or gives up), then close as well.
  waited = 0;
  while (stays_silent_ && waited <= WAIT_LIMIT_MS) {
    if (!readable(client)) {
      waited += POLL_MS;
      continue;
    }
    if (recv(client, piece, sizeof(piece), 0) <= 0)
      break;
  }
  if (resets_) {
    linger reset = {1, 0};
    setsockopt(client, SOL_SOCKET, SO_LINGER, (const char *)&reset, sizeof(reset));
  }
  closesocket(client);
}

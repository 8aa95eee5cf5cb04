// The wait rule's peer over the platform's own sockets.
#include "wait_peer.h"

#ifdef _WIN32
#include "peer_process.h"

#include <winsock.h>
// Winsock takes the address length as an int, so this alias lets the getsockname call below
// compile the same on both platforms.
typedef int socklen_t;
#define CLOSE_SOCKET closesocket
#define SEND_FLAGS 0
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
typedef int SOCKET;
constexpr SOCKET INVALID_SOCKET = -1;
#define CLOSE_SOCKET close
// MSG_NOSIGNAL makes a send to a client that has gone return an error instead of raising SIGPIPE,
// which would end the whole test process.
#define SEND_FLAGS MSG_NOSIGNAL
#endif

#include <chrono>
#include <cstring>
#include <string>

namespace {

using namespace std::chrono_literals;

constexpr auto TRICKLE_INTERVAL = 20ms;
constexpr auto LATE_DELAY = 100ms;
constexpr const char LATE_REPLY[] = "*zq*00\n";
constexpr int FLOOD_PIECE = 4096;
// How long an open connection is kept at most after the behaviour is done.
constexpr auto HOLD_LIMIT = 30s;
#ifdef _WIN32
// How long a peer in the peer process lasts at most.
constexpr auto PROCESS_PEER_BOUND = HOLD_LIMIT + 5s;
// Indexed by the enum's value, so the order must follow PeerBehaviour's declaration.
const char *const BEHAVIOUR_NAMES[] = {"silent", "trickle", "flood", "late"};
#endif

} // namespace

WaitPeer::WaitPeer(PeerBehaviour behaviour, int duration_ms)
    : behaviour_(behaviour), duration_ms_(duration_ms), listener_(INVALID_SOCKET) {
#ifdef _WIN32
  // With a peer process the request is one line, for example "wait 35000 trickle 500\n"; no
  // listener or thread is made here, so listener_ stays INVALID_SOCKET for the destructor.
  if (peer_process_port() != 0) {
    process_ = new PeerProcessSession(
        "wait " +
        std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(PROCESS_PEER_BOUND)
                .count()) +
        " " + BEHAVIOUR_NAMES[(int)behaviour] + " " + std::to_string(duration_ms) + "\n");
    port_ = process_->port();
    return;
  }
#endif
  SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener == INVALID_SOCKET)
    return;
  sockaddr_in address;
  memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // Port 0 from the zeroed address lets the system pick; getsockname reads that port back, and a
  // backlog of 1 fits the single connection.
  if (bind(listener, (sockaddr *)&address, sizeof(address)) != 0 ||
      getsockname(listener, (sockaddr *)&address, &length) != 0 ||
      listen(listener, 1) != 0) {
    CLOSE_SOCKET(listener);
    return;
  }
  // Kept as a wide integer so the header needs no socket types; each use casts it back.
  listener_ = (unsigned long long)listener;
  port_ = ntohs(address.sin_port);
  // Started last, once port_ is set and the listener can accept.
  thread_ = std::thread([this] { serve(); });
}

WaitPeer::~WaitPeer() {
#ifdef _WIN32
  delete process_;
#endif
  // stop_ is set before the listener is woken, so serve sees it and leaves any loop or hold.
  stop_ = true;
  // A peer still waiting for its client is woken by its listener's end.
  if ((SOCKET)listener_ != INVALID_SOCKET) {
#ifdef _WIN32
    CLOSE_SOCKET((SOCKET)listener_);
    listener_ = (unsigned long long)INVALID_SOCKET;
#else
    // On POSIX, shutdown wakes a blocked accept; the descriptor is closed only after the join
    // below.
    shutdown((SOCKET)listener_, SHUT_RDWR);
#endif
  }
  if (thread_.joinable())
    thread_.join();
  if ((SOCKET)listener_ != INVALID_SOCKET)
    CLOSE_SOCKET((SOCKET)listener_);
}

long long WaitPeer::sent() const {
#ifdef _WIN32
  if (process_)
    return process_->end().count;
#endif
  return sent_;
}

void WaitPeer::serve() {
  // A failure here is the destructor's wake-up, and serve then ends at once.
  SOCKET client = accept((SOCKET)listener_, nullptr, nullptr);
  if (client == INVALID_SOCKET)
    return;
  auto start = std::chrono::steady_clock::now();
  auto until = start + std::chrono::milliseconds(duration_ms_);
  bool hold = false;
  switch (behaviour_) {
  case PeerBehaviour::silent:
    hold = true;
    break;
  case PeerBehaviour::trickle:
    while (!stop_ && std::chrono::steady_clock::now() < until &&
           send(client, "x", 1, SEND_FLAGS) == 1) {
      sent_++;
      std::this_thread::sleep_for(TRICKLE_INTERVAL);
    }
    break;
  case PeerBehaviour::flood: {
    char piece[FLOOD_PIECE];
    memset(piece, 'f', sizeof(piece));
    for (int n; !stop_ && std::chrono::steady_clock::now() < until &&
                (n = (int)send(client, piece, sizeof(piece), SEND_FLAGS)) > 0;)
      sent_ += n;
    break;
  }
  case PeerBehaviour::late:
    std::this_thread::sleep_for(LATE_DELAY);
    // Only 7 bytes are sent, sizeof less the terminating zero, and they are counted only when send
    // succeeds.
    if (send(client, LATE_REPLY, sizeof(LATE_REPLY) - 1, SEND_FLAGS) > 0)
      sent_ += sizeof(LATE_REPLY) - 1;
    hold = true;
    break;
  }
  auto held = std::chrono::steady_clock::now();
  // Polling every 10 ms lets the destructor's stop_ end a hold quickly; HOLD_LIMIT bounds it
  // otherwise.
  while (hold && !stop_ && std::chrono::steady_clock::now() - held < HOLD_LIMIT)
    std::this_thread::sleep_for(10ms);
  CLOSE_SOCKET(client);
}

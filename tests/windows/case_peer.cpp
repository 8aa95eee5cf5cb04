#include "case_peer.h"

#include "app/http_get.h"
#include "bounded_call.h"
#include "loopback_listener.h"
#include "support/peer_waits.h"

#include <gtest/gtest.h>

#include <chrono>

std::atomic<long> client_bytes_taken{0};

namespace {

// The case peer in the peer process, while there is one.
PeerProcessSession *process_peer = nullptr;

} // namespace

int WINAPI counting_recv(SOCKET s, char *buf, int len, int flags) {
  int n = recv(s, buf, len, flags);
  if (n > 0) {
    client_bytes_taken += n;
    if (process_peer)
      process_peer->report_taken(client_bytes_taken);
  }
  return n;
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr int READ_SIZE = 1024;

// Whether the socket becomes readable (for_write: writable) within
// PEER_POLL_SLICE_MS.
bool ready_within_slice(SOCKET s, bool for_write) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval wait = {0, PEER_POLL_SLICE_MS * 1000};
  return select(0, for_write ? nullptr : &set, for_write ? &set : nullptr, nullptr,
                &wait) == 1;
}

// Waits until s is readable, in slices, until the deadline or stop. What
// is ready already counts even after stop: a connection or bytes that the
// client sent before its call returned.
bool wait_readable(SOCKET s, Clock::time_point deadline, const std::atomic<bool> &stop) {
  for (;;) {
    if (ready_within_slice(s, false))
      return true;
    if (stop || Clock::now() >= deadline)
      return false;
  }
}

// Sends every byte on the non-blocking s, waiting in slices while the
// client does not take them, until PEER_PACE_WAIT has passed or stop.
bool send_all(SOCKET s, const std::string &bytes, const std::atomic<bool> &stop) {
  Clock::time_point deadline = Clock::now() + PEER_PACE_WAIT;
  for (size_t done = 0; done < bytes.size();) {
    int n = send(s, bytes.data() + done, (int)(bytes.size() - done), 0);
    if (n > 0) {
      done += (size_t)n;
      continue;
    }
    if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK)
      return false;
    while (!ready_within_slice(s, true))
      if (stop || Clock::now() >= deadline)
        return false;
  }
  return true;
}

} // namespace

CasePeer::CasePeer(std::vector<std::string> chunks, bool stays_silent,
                   size_t request_length, bool resets)
    : chunks_(std::move(chunks)), stays_silent_(stays_silent),
      request_length_(request_length), resets_(resets) {
  client_bytes_taken = 0;
  if (peer_process_port() != 0) {
    std::string order = "case " + std::to_string(CALL_BOUND.count()) + " " +
                        (stays_silent_ ? "1 " : "0 ") + std::to_string(request_length_) +
                        (resets_ ? " 1 " : " 0 ") + std::to_string(chunks_.size()) + "\n";
    for (const std::string &chunk : chunks_)
      order += std::to_string(chunk.size()) + "\n" + chunk;
    process_ = std::make_unique<PeerProcessSession>(order);
    port_ = process_->port();
    process_peer = process_.get();
    return;
  }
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
  if (process_) {
    const PeerProcessSession::Ending &ending = process_->end();
    request_ = ending.request;
    cut_off_ = ending.cut_off;
    process_peer = nullptr;
    return request_;
  }
  stop_ = true;
  if (thread_.joinable())
    thread_.join();
  return request_;
}

void CasePeer::serve() {
  if (!wait_readable(listener_, Clock::now() + PEER_ACCEPT_WAIT, stop_))
    return;
  SOCKET client = accept(listener_, nullptr, nullptr);
  if (client == INVALID_SOCKET)
    return;
  u_long non_blocking = 1;
  ioctlsocket(client, FIONBIO, &non_blocking);

  // The request is read whole even once the client's call has returned:
  // its bytes are waiting here, or the client's close ends the read.
  const std::atomic<bool> keep_reading{false};
  Clock::time_point deadline = Clock::now() + PEER_REQUEST_WAIT;
  char piece[READ_SIZE];
  while (request_.size() < request_length_ &&
         wait_readable(client, deadline, keep_reading)) {
    int n = recv(client, piece, sizeof(piece), 0);
    if (n <= 0)
      break;
    request_.append(piece, (size_t)n);
  }

  send_paced(
      chunks_,
      [this, client](const std::string &chunk) { return send_all(client, chunk, stop_); },
      client_bytes_taken, stop_);

  if (stays_silent_) {
    // Silent until the client gives up and closes its end.
    Clock::time_point silence_end = Clock::now() + PEER_SILENCE_WAIT;
    while (wait_readable(client, silence_end, stop_))
      if (recv(client, piece, sizeof(piece), 0) <= 0)
        break;
  }
  if (resets_) {
    linger reset = {1, 0};
    setsockopt(client, SOL_SOCKET, SO_LINGER, (const char *)&reset, sizeof(reset));
  }
  closesocket(client);
}

int32_t http_get_within_bound(CasePeer &peer, char *buffer, int32_t size,
                              const char *host, int32_t port, const char *target,
                              const std::string &what) {
  int32_t result = 0;
  if (peer_process_port() != 0) {
    result = http_get(buffer, size, host, port, target);
    peer.request();
    EXPECT_FALSE(peer.cut_off())
        << what << ": http_get did not return within the test's bound; the peer ended it";
    return result;
  }
  bool returned = returns_within(
      CALL_BOUND, [&] { result = http_get(buffer, size, host, port, target); },
      [&] { peer.request(); }, what.c_str());
  EXPECT_TRUE(returned) << what << ": http_get did not return within the test's bound";
  return result;
}

// A peer on 127.0.0.1 for the Windows runner of the HTTP case files, over
// the real Winsock (never through the program's layer). It accepts one
// connection, reads the request, sends the case's chunks and then closes
// or stays silent until the client closes.
//
// Each chunk is meant to reach the client as one recv: the peer sends a
// chunk only once the client has taken every byte sent before it, which it
// learns from client_bytes_taken, counted by counting_recv in the client's
// winsock_calls.recv. Every wait of the peer is bounded and ends when the
// test stops it, so that its thread always ends. One peer at a time.
// With a peer process (peer_process.h) the peer is one of its peers, told
// what the client takes, and the test makes no thread for it.
#pragma once

#include "support/peer_process.h"

#include <winsock.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Reply bytes that counting_recv has handed to the client since the last
// peer was made.
extern std::atomic<long> client_bytes_taken;

// Winsock's own recv, counting what it hands over in client_bytes_taken.
// A test puts it into winsock_calls.recv, or passes on to it from a fault
// of its own.
int WINAPI counting_recv(SOCKET s, char *buf, int len, int flags);

class CasePeer {
public:
  // The socket library must be started.
  // resets: the connection is reset, not closed, after the last chunk.
  CasePeer(std::vector<std::string> chunks, bool stays_silent, size_t request_length,
           bool resets = false);
  ~CasePeer();
  CasePeer(const CasePeer &) = delete;
  CasePeer &operator=(const CasePeer &) = delete;
  // 0 when the peer could not listen.
  int port() const { return port_; }
  // Gives up whatever the peer still waits for, closes its end, waits for
  // its thread and returns the request bytes received. A client still in
  // its call finds the connection closed.
  const std::string &request();
  // Whether the peer process had to end a client call that did not return
  // within the bound (known once request() has returned).
  bool cut_off() const { return cut_off_; }

private:
  void serve();

  std::vector<std::string> chunks_;
  bool stays_silent_;
  size_t request_length_;
  bool resets_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::string request_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::unique_ptr<PeerProcessSession> process_;
  bool cut_off_ = false;
};

// http_get(buffer, size, host, port, target) on a thread of its own,
// bounded by CALL_BOUND (bounded_call.h): a call still running then fails
// the test, saying what, and is ended by stopping the peer. With a peer
// process, on the test's own thread, which the peer process cuts off at
// the bound. Its result.
int32_t http_get_within_bound(CasePeer &peer, char *buffer, int32_t size,
                              const char *host, int32_t port, const char *target,
                              const std::string &what);

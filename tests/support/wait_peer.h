// A peer on 127.0.0.1 for the tests of the rule by which socket calls wait.
// It accepts one connection on a port the system picks and then, on a
// thread of its own, behaves as asked. It talks through the platform's own
// sockets (POSIX or the real Winsock), never through the program's layer.
// On Windows with a peer process (peer_process.h), it is one of that
// process's peers and makes no thread here.
#pragma once

#include <atomic>
#include <thread>

class PeerProcessSession;

enum class PeerBehaviour {
  silent,  // sends nothing and keeps the connection open
  trickle, // one byte every 20 ms for the duration, then closes
  flood,   // as much as the connection takes for the duration, then closes
  late,    // "*zq*00\n" after 100 ms, then keeps the connection open
};

class WaitPeer {
public:
  // The socket library must be started (on Windows).
  WaitPeer(PeerBehaviour behaviour, int duration_ms);
  ~WaitPeer();
  WaitPeer(const WaitPeer &) = delete;
  WaitPeer &operator=(const WaitPeer &) = delete;
  // The port to connect to; 0 when the peer could not listen.
  int port() const { return port_; }
  // What the peer has sent (with a peer process: in all, once it closed).
  long long sent() const;

private:
  void serve();

  PeerBehaviour behaviour_;
  int duration_ms_;
  unsigned long long listener_;
  int port_ = 0;
  std::atomic<long long> sent_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
  PeerProcessSession *process_ = nullptr;
};

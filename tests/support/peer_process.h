// The Windows tests' loopback peers in a process of their own
// (tests/windows/peer_process.py), for a test program that must make no
// threads: under 32-bit Wine in qemu, a thread that ends beside running
// ones crashes the program, and the C library's timed waits never end
// there (they count with the tick count, which does not advance). The test
// command names the peer process's control port in ZQ_TEST_PEER_PORT; the
// peers then behave as the test's own peer threads do (case_peer.h,
// wait_peer.h), and the bounded calls (bounded_call.h) run on the test's
// own thread, the peer process cutting off a call that does not return.
// Over the real Winsock, never through the program's layer. Windows only.
#pragma once

#include <string>

// The peer process's control port; 0 when the peers are the test's threads.
int peer_process_port();

class PeerProcessSession {
public:
  // Orders one peer (peer_process.py gives the orders): order is its line,
  // newline included, and what follows it. The socket library must be
  // started.
  explicit PeerProcessSession(const std::string &order);
  ~PeerProcessSession();
  PeerProcessSession(const PeerProcessSession &) = delete;
  PeerProcessSession &operator=(const PeerProcessSession &) = delete;

  // The peer's port; 0 when it could not be ordered.
  int port() const { return port_; }
  // Tells the peer how many reply bytes the client has taken in all.
  void report_taken(long total);

  struct Ending {
    bool cut_off = false; // the peer ended a call that did not return in time
    long long count = 0;  // bytes the peer sent (a drain: received)
    std::string request;  // bytes the peer received (a case peer)
  };
  // Ends the peer (a drain once the client has closed its end) and says
  // what it did; once, the same answer after.
  const Ending &end();

private:
  unsigned long long control_;
  int port_ = 0;
  bool ended_ = false;
  Ending ending_;
};

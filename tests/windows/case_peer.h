// A peer on 127.0.0.1 for the Windows runner of the HTTP case files, over
// the real Winsock (never through the program's layer). It accepts one
// connection, reads the request, sends the case's chunks with a pause
// after each, so that each reaches the client as one recv, and then closes
// or stays silent until the client closes.
#pragma once

#include <winsock.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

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
  // Gives up whatever the peer still waits for, waits for its thread and
  // returns the request bytes received.
  const std::string &request();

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
};

// The socket-fault table that both platforms run: the Linux runner
// (tests/net/socket_faults_test.cpp) injects each row's fault through the
// Linux layer's posix_socket_calls, the Windows runner
// (tests/windows/socket_faults_test.cpp, under Wine) through the Windows
// layer's winsock_calls. A row names its fault; each runner's injector puts
// that fault into its own call table, or tells that the fault has no
// counterpart on its platform (the row is then passed over there).
#pragma once

#include "res/ranking_host.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum class SocketFault {
  none,
  startup_failure,          // the socket library does not start
  refused_connect,          // connect fails at once: connection refused
  connect_error_after_wait, // connect goes on in the background, then is refused
  failed_lookup,            // the name look-up finds nothing
  socket_failure,           // no socket: too many open
  nonblocking_failure,      // the socket cannot be made non-blocking
  reset_after_first_chunk,  // recv passes on one chunk, then the connection is reset
  reset_before_any_chunk,   // the first recv finds the connection reset
  sends_of_at_most_7,       // each send takes at most 7 bytes
  sends_of_at_most_1000,    // each send takes at most 1000 bytes
  interruptions,            // every other call is interrupted by a signal
};

// Where an exchange of a row before sending is sent.
enum class FaultPeer {
  scripted, // a loopback peer that would answer "*zq*00\r\n"
  refusing, // a loopback port that refuses connections
};

// Each fails before the request is sent: result 0, the buffer untouched,
// the old log kept, nothing sent, everything released.
struct FaultBeforeSending {
  const char *name;
  SocketFault fault;
  FaultPeer peer;
  const char *host;
};

inline const FaultBeforeSending FAULTS_BEFORE_SENDING[] = {
    {"real refusal", SocketFault::none, FaultPeer::refusing, "127.0.0.1"},
    {"injected refusal", SocketFault::refused_connect, FaultPeer::scripted, "127.0.0.1"},
    {"connect error found after waiting", SocketFault::connect_error_after_wait,
     FaultPeer::scripted, "127.0.0.1"},
    {"real name look-up failure", SocketFault::none, FaultPeer::scripted,
     "no-such-host.invalid"},
    // A name, which is looked up: the ranking host may be built as an address.
    {"injected name look-up failure", SocketFault::failed_lookup, FaultPeer::scripted,
     "localhost"},
    {"no socket", SocketFault::socket_failure, FaultPeer::scripted, "127.0.0.1"},
    {"socket cannot be made non-blocking", SocketFault::nonblocking_failure,
     FaultPeer::scripted, "127.0.0.1"},
    {"no socket library", SocketFault::startup_failure, FaultPeer::scripted, "127.0.0.1"},
};

// Each strikes after the connection is made, with the whole request sent
// (in two pieces, in either form) to a loopback peer on 127.0.0.1 that
// sends chunks, one recv each, and then closes or stays silent: what
// arrived still counts.
struct FaultAfterConnecting {
  const char *name;
  SocketFault fault;
  int32_t expected_result;
  // Empty: the buffer stays untouched.
  std::string expected_text;
  std::vector<std::string> chunks = {"*zq*", "00\r\n"};
  bool stays_silent = false; // past the (short) receive time-out
};

inline const FaultAfterConnecting FAULTS_AFTER_CONNECTING[] = {
    {"reset after the first chunk", SocketFault::reset_after_first_chunk, 4, "*zq*"},
    {"reset before any chunk", SocketFault::reset_before_any_chunk, 0, ""},
    {"sends of at most 7 bytes are completed", SocketFault::sends_of_at_most_7, 8,
     "*zq*00\r\n"},
    {"sends of at most 1000 bytes are completed", SocketFault::sends_of_at_most_1000, 8,
     "*zq*00\r\n"},
    {"interrupted calls are resumed", SocketFault::interruptions, 8, "*zq*00\r\n"},
    {"silence past the time-out ends the reply",
     SocketFault::none,
     4,
     "*zq*",
     {"*zq*"},
     true},
};

// A target whose request goes out in several pieces: the length of a
// registration request, 384 characters of query included.
inline std::string long_target() {
  std::string target = "http://" RANKING_HOST_TEXT "/cgi-bin/rank_zq.cgi?name=zq&data=";
  for (int i = 0; i < 128; i++) {
    char triple[4];
    snprintf(triple, sizeof(triple), "%%%02X", (i * 37 + 11) & 0xff);
    target += triple;
  }
  return target;
}

// The target of the rows after connecting: two pieces in either form.
inline std::string two_piece_target() {
  return long_target() + "&pad=" + std::string(1200, 'p');
}

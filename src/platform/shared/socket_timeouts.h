// How long a blocking socket call may wait, on every platform.
//
// A connection that is not made within the connect time-out fails, and so
// does a name look-up that takes as long; a reply that stays silent for the
// receive time-out ends as if the peer had closed the connection, and so
// does one that is still coming in when the connection has lasted the
// exchange time-out (a peer that sends for ever).
#pragma once

constexpr int CONNECT_TIMEOUT_MS = 30000;
constexpr int RECV_TIMEOUT_MS = 30000;
constexpr int EXCHANGE_TIMEOUT_MS = 120000;
// A blocking call waits in slices of this length and socket_wait_hook runs
// at least once per slice, so that the window stays painted and the wait
// cursor shown (the rule is in socket_wait.h).
constexpr int WAIT_SLICE_MS = 50;

struct SocketTimeouts {
  int connect_ms;
  int recv_ms;
  int exchange_ms; // 0: no limit
};
// The time-outs in force: the constants above unless a test shortens them.
extern SocketTimeouts socket_timeouts;

// Run once per wait slice while socket calls wait or take a reply that
// keeps coming; null for none.
extern void (*socket_wait_hook)(void);

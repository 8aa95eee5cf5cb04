// The connection times of the sockets, for the exchange time-out.
#include "exchange_clock.h"

#include "socket_timeouts.h"

#include <chrono>

namespace {

constexpr int CONNECTION_SLOTS = 16;
struct ConnectionStart {
  bool used;
  uintptr_t socket;
  long long connected_ms;
};
ConnectionStart connection_starts[CONNECTION_SLOTS];

ConnectionStart *connection_start(uintptr_t socket) {
  for (ConnectionStart &c : connection_starts)
    if (c.used && c.socket == socket)
      return &c;
  return nullptr;
}

} // namespace

long long monotonic_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void remember_connection(uintptr_t socket) {
  ConnectionStart *slot = connection_start(socket);
  // A socket that already has a slot keeps it, so a reconnect restarts its clock without taking a
  // second slot.
  for (ConnectionStart &c : connection_starts)
    if (!slot && !c.used)
      slot = &c;
  // With every slot in use, the one with the smallest connected_ms is overwritten.
  if (!slot) {
    slot = &connection_starts[0];
    for (ConnectionStart &c : connection_starts)
      if (c.connected_ms < slot->connected_ms)
        slot = &c;
  }
  *slot = {true, socket, monotonic_ms()};
}

void forget_connection(uintptr_t socket) {
  if (ConnectionStart *slot = connection_start(socket))
    *slot = {false, 0, 0};
}

int receive_wait_ms(uintptr_t socket) {
  int limit = socket_timeouts.recv_ms;
  ConnectionStart *start = connection_start(socket);
  // A socket that was never remembered, or an exchange_ms of 0, gets the whole recv_ms.
  if (start && socket_timeouts.exchange_ms > 0) {
    long long left = socket_timeouts.exchange_ms - (monotonic_ms() - start->connected_ms);
    // Example: recv_ms 30000, exchange_ms 120000, connected 100000 ms ago: left is 20000, the
    // wait. At 130000 ms, left is negative, giving 0.
    if (left < limit)
      limit = left > 0 ? (int)left : 0;
  }
  return limit;
}

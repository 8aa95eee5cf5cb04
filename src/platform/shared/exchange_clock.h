// When each connected socket was connected, and how long a receive on it may
// still wait: the silence time-out, cut to what is left of the exchange
// time-out (socket_timeouts.h). The bounded socket calls of both platforms
// (bounded_sockets.h) keep their sockets' times here, keyed by the socket's
// handle.
#pragma once

#include <cstdint>

// Milliseconds on a clock that never goes back.
long long monotonic_ms();

// Notes that the socket has just been connected. The oldest entry gives way
// when more connections are held than there are entries.
void remember_connection(uintptr_t socket);
// Forgets a socket that is being closed.
void forget_connection(uintptr_t socket);
// How long a receive on the socket may still wait, in milliseconds; 0 when
// the exchange has lasted its time-out.
int receive_wait_ms(uintptr_t socket);

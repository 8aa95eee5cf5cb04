// The time-outs in force and the hook called between wait slices.
#include "socket_timeouts.h"

SocketTimeouts socket_timeouts = {CONNECT_TIMEOUT_MS, RECV_TIMEOUT_MS,
                                  EXCHANGE_TIMEOUT_MS};
void (*socket_wait_hook)(void) = nullptr;

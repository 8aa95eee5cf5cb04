// Winsock 1.1 calls bounded in time, over the real Winsock: the shared
// bounded calls (bounded_sockets.h) with Windows' own steps.
//
// Implemented:
//  [X] connect_bounded: connect on a socket made non-blocking, waited on
//      with select in slices for at most the connect time-out (then
//      SOCKET_ERROR, WSAETIMEDOUT)
//  [X] recv_bounded: recv waited on in slices; a reply that stays silent
//      for the receive time-out, or still comes in when the connection has
//      lasted the exchange time-out, ends as if the peer had closed (0,
//      WSAETIMEDOUT)
//  [X] send_whole: every byte sent, a piece that went out in part completed,
//      unless the peer stops reading for the receive time-out
//  [X] closesocket_bounded: the connection's time forgotten, then closed
//  [X] gethostbyname_bounded: the look-up on a thread of its own, waited on
//      in slices for at most the connect time-out; a look-up that takes
//      longer is left to finish on its own and counts as failed
//  [X] every wait by the shared wait rule (socket_wait.h): socket_wait_hook
//      runs once per slice also while a reply keeps coming (the dialog layer
//      pumps the window's messages there), and a wait whose limit passed
//      while the hook ran looks once more before it reports a time-out
//  [X] every Winsock call through winsock_calls (winsock_calls.h)
// Left out: more than one exchange at a time per thread beyond
// CONNECTION_SLOTS connections, which then get no exchange time-out.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winsock.h>

#include "socket_timeouts.h"

static_assert(sizeof(u_short) == 2 && sizeof(u_long) == 4, "Winsock's widths");

int connect_bounded(SOCKET s, const struct sockaddr *name, int namelen);
int send_whole(SOCKET s, const char *buf, int len, int flags);
int recv_bounded(SOCKET s, char *buf, int len, int flags);
int closesocket_bounded(SOCKET s);
struct hostent *gethostbyname_bounded(const char *name);

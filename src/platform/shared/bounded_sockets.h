// The socket calls bounded in time, written once for both platforms above
// each platform's own calls (its SocketLayer): what the program's connect,
// send, recv, closesocket and gethostbyname do on either system.
//
// Implemented:
//  [X] bounded_connect: the attempt goes on in the background and is waited
//      on for at most the connect time-out (then SOCKET_ERROR, the
//      time-out's cause); a connection made is remembered for the exchange
//      time-out (exchange_clock.h)
//  [X] bounded_send: every byte sent, a piece that went out in part
//      completed, unless the peer stops reading for the receive time-out;
//      the count sent, or SOCKET_ERROR when nothing went
//  [X] bounded_recv: waits for at most the receive time-out, cut to what is
//      left of the exchange time-out; a reply that stays silent that long,
//      or is still coming when the exchange has lasted its time-out, ends
//      as if the peer had closed (0, the time-out's cause left)
//  [X] bounded_closesocket: the socket's connection time forgotten, then
//      the platform's close
//  [X] bounded_gethostbyname: one look-up on a thread of its own, waited on
//      for at most the connect time-out; a look-up that takes longer is left
//      to finish on its own and counts as failed (the time-out's cause); the
//      entry stays valid until the next look-up, as Winsock's does
//  [X] every wait by the shared wait rule (socket_wait.h), so that
//      socket_wait_hook runs once per slice, also while a reply keeps coming
// Left out: the platform's own steps (making a socket non-blocking, one
// call that never waits, looking once whether a socket is ready, what a
// system error means in Winsock's terms): those are the SocketLayer's.
//
// Every call leaves its cause where the platform's WSAGetLastError reads
// it, through the layer's set_last_error; a successful call leaves it as
// it was, as Winsock does.
#pragma once

#include "host_entry.h"

#include <cstdint>

// What every Winsock has as SOCKET_ERROR; each layer pins its own to it.
constexpr int BOUNDED_CALL_FAILED = -1;

// The Winsock causes that the logic here leaves or looks for, as the
// platform defines them.
struct SocketCauses {
  int would_block;    // WSAEWOULDBLOCK: the call would have to wait
  int timed_out;      // WSAETIMEDOUT
  int reset;          // WSAECONNRESET: the peer ended the connection while sending
  int bad_address;    // WSAEFAULT: a buffer that cannot be what the call was given
  int no_buffers;     // WSAENOBUFS: no thread to look a name up on
  int host_not_found; // WSAHOST_NOT_FOUND: a name that cannot be one
};

// One platform's own socket calls, none of which waits. A socket is the
// platform's handle as an integer. A call that fails returns
// BOUNDED_CALL_FAILED and leaves its cause for last_error; would_block
// when it would have had to wait.
struct SocketLayer {
  SocketCauses causes;
  int (*last_error)(void);
  void (*set_last_error)(int cause);
  // Starts connecting a socket without waiting: 0 when it is connected
  // already, else failed (would_block while the attempt goes on).
  int (*start_connect)(uintptr_t s, const void *name, int namelen);
  // How an attempt that went on in the background ended: 0 connected, else
  // its cause; BOUNDED_CALL_FAILED when that cannot be read.
  int (*connect_outcome)(uintptr_t s);
  // One send or receive of what can go or has come at once: the count of
  // bytes (0 from a receive: the peer closed), or failed.
  int (*send_some)(uintptr_t s, const char *buf, int len, int flags);
  int (*recv_some)(uintptr_t s, char *buf, int len, int flags);
  // Waits at most wait_ms (0: only looks) until a socket can be written
  // (for_write) or read: 1 when it can, or has failed (the next call tells
  // why), 0 when not yet, BOUNDED_CALL_FAILED when the wait itself failed.
  int (*wait_ready)(uintptr_t s, bool for_write, int wait_ms);
  int (*close)(uintptr_t s);
  // One name look-up, run on the look-up's own thread: the IPv4 addresses
  // of name (network byte order, at most MAX_HOST_ADDRESSES) put into
  // addresses, and their count; 0 with the cause in *cause when there are
  // none.
  int (*look_up)(const char *name, char (*addresses)[IPV4_ADDRESS_SIZE], int *cause);
};

int bounded_connect(const SocketLayer &layer, uintptr_t s, const void *name, int namelen);
int bounded_send(const SocketLayer &layer, uintptr_t s, const char *buf, int len,
                 int flags);
int bounded_recv(const SocketLayer &layer, uintptr_t s, char *buf, int len, int flags);
int bounded_closesocket(const SocketLayer &layer, uintptr_t s);

// The addresses of name, put into addresses, and their count; 0 with the
// cause left when there are none or the look-up ran out of time.
int bounded_look_up(const SocketLayer &layer, const char *name,
                    char (*addresses)[IPV4_ADDRESS_SIZE]);

// gethostbyname for a platform whose hostent is HostEntry, kept in storage.
template <typename HostEntry>
HostEntry *bounded_gethostbyname(const SocketLayer &layer,
                                 HostEntryStorage<HostEntry> &storage, const char *name,
                                 short address_family) {
  char addresses[MAX_HOST_ADDRESSES][IPV4_ADDRESS_SIZE];
  int count = bounded_look_up(layer, name, addresses);
  if (count == 0)
    return nullptr;
  return fill_host_entry(storage, name, addresses, count, address_family);
}

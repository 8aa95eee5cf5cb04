// Winsock calls bounded in time: the shared bounded calls
// (bounded_sockets.h) over WINSOCK_LAYER, whose steps are the real
// Winsock's through winsock_calls. What is Windows' own: a socket is made
// non-blocking when it connects, a wait is select's, and a name look-up
// holds the socket library for itself.
#include "winsock_bounds.h"

#include "bounded_sockets.h"
#include "winsock_calls.h"

#include <cstring>

namespace {

constexpr WORD WINSOCK_VERSION_1_1 = MAKEWORD(1, 1);

static_assert(SOCKET_ERROR == BOUNDED_CALL_FAILED,
              "the shared calls fail as Winsock's do");

int last_error(void) {
  return WSAGetLastError();
}

void set_last_error(int cause) {
  WSASetLastError(cause);
}

int start_connect(uintptr_t s, const void *name, int namelen) {
  u_long non_blocking = 1;
  if (winsock_calls.ioctlsocket(s, FIONBIO, &non_blocking) == SOCKET_ERROR)
    return SOCKET_ERROR;
  return winsock_calls.connect(s, (const struct sockaddr *)name, namelen);
}

int connect_outcome(uintptr_t s) {
  int error = 0;
  int length = sizeof(error);
  if (winsock_calls.getsockopt(s, SOL_SOCKET, SO_ERROR, (char *)&error, &length) ==
      SOCKET_ERROR)
    return SOCKET_ERROR;
  return error;
}

int send_some(uintptr_t s, const char *buf, int len, int flags) {
  return winsock_calls.send(s, buf, len, flags);
}

int recv_some(uintptr_t s, char *buf, int len, int flags) {
  return winsock_calls.recv(s, buf, len, flags);
}

// select for at most wait_ms. A failed connection attempt counts as ready:
// the next call tells what happened.
int select_socket(uintptr_t s, bool for_write, int wait_ms) {
  fd_set wanted;
  fd_set failed;
  FD_ZERO(&wanted);
  FD_ZERO(&failed);
  FD_SET(s, &wanted);
  FD_SET(s, &failed);
  struct timeval limit = {wait_ms / 1000, (wait_ms % 1000) * 1000};
  int n = winsock_calls.select(0, for_write ? nullptr : &wanted,
                               for_write ? &wanted : nullptr, &failed, &limit);
  if (n > 0)
    return 1;
  return n == SOCKET_ERROR ? SOCKET_ERROR : 0;
}

int close_socket(uintptr_t s) {
  return winsock_calls.closesocket(s);
}

// The look-up's thread holds the socket library for itself, so that the
// caller may end its own use of it while a look-up that it gave up on
// still runs.
int look_up(const char *name, char (*addresses)[IPV4_ADDRESS_SIZE], int *cause) {
  WSADATA data;
  int started = WSAStartup(WINSOCK_VERSION_1_1, &data);
  if (started != 0) {
    *cause = started;
    return 0;
  }
  int count = 0;
  if (struct hostent *entry = winsock_calls.gethostbyname(name)) {
    if (entry->h_addrtype == AF_INET && entry->h_length == IPV4_ADDRESS_SIZE)
      for (char **a = entry->h_addr_list; a && *a && count < MAX_HOST_ADDRESSES; a++)
        memcpy(addresses[count++], *a, IPV4_ADDRESS_SIZE);
    if (count == 0)
      *cause = WSANO_DATA;
  } else {
    *cause = WSAGetLastError();
    if (*cause == 0)
      *cause = WSAHOST_NOT_FOUND;
  }
  WSACleanup();
  return count;
}

const SocketLayer WINSOCK_LAYER = {
    {WSAEWOULDBLOCK, WSAETIMEDOUT, WSAECONNRESET, WSAEFAULT, WSAENOBUFS,
     WSAHOST_NOT_FOUND},
    last_error,
    set_last_error,
    start_connect,
    connect_outcome,
    send_some,
    recv_some,
    select_socket,
    close_socket,
    look_up,
};

HostEntryStorage<struct hostent> host_storage;

} // namespace

int connect_bounded(SOCKET s, const struct sockaddr *name, int namelen) {
  return bounded_connect(WINSOCK_LAYER, s, name, namelen);
}

int send_whole(SOCKET s, const char *buf, int len, int flags) {
  return bounded_send(WINSOCK_LAYER, s, buf, len, flags);
}

int recv_bounded(SOCKET s, char *buf, int len, int flags) {
  return bounded_recv(WINSOCK_LAYER, s, buf, len, flags);
}

int closesocket_bounded(SOCKET s) {
  return bounded_closesocket(WINSOCK_LAYER, s);
}

struct hostent *gethostbyname_bounded(const char *name) {
  return bounded_gethostbyname(WINSOCK_LAYER, host_storage, name, AF_INET);
}

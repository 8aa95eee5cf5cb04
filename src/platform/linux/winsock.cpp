// The Winsock 1.1 calls of winsock.h, over non-blocking POSIX sockets.
//
// A SOCKET is the POSIX descriptor. Descriptors are switched to non-blocking
// mode when they are created. The calls that Windows would block in
// (connect, send, recv, gethostbyname) are the shared bounded ones
// (bounded_sockets.h) over POSIX_SOCKET_LAYER, whose waits poll the
// descriptor and whose look-ups call getaddrinfo; what is the Linux layer's
// own is the descriptor's check and the POSIX causes in Winsock's terms.
#define ZQ_WINSOCK_IMPLEMENTATION
#include "winsock.h"

#include "bounded_sockets.h"
#include "posix_socket_calls.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

constexpr WORD WINSOCK_VERSION_1_1 = 0x0101;

int startup_count = 0;
thread_local int last_error = 0;

static_assert(zq_winsock::SOCKET_ERROR == BOUNDED_CALL_FAILED,
              "the shared calls fail as this layer's do");

// Leaves error as the cause for WSAGetLastError; returns SOCKET_ERROR.
int fail_with(int error) {
  last_error = error;
  return zq_winsock::SOCKET_ERROR;
}

// The WSAE* code that Windows gives for the cause a POSIX call left in
// errno.
int wsa_error_of(int posix_error) {
  switch (posix_error) {
  case EINTR:
    return zq_winsock::WSAEINTR;
  case EACCES:
  case EPERM:
    return zq_winsock::WSAEACCES;
  case EFAULT:
    return zq_winsock::WSAEFAULT;
  case EINVAL:
    return zq_winsock::WSAEINVAL;
  case EMFILE:
  case ENFILE:
    return zq_winsock::WSAEMFILE;
  case EAGAIN:
    return zq_winsock::WSAEWOULDBLOCK;
  case EBADF:
  case ENOTSOCK:
    return zq_winsock::WSAENOTSOCK;
  case EAFNOSUPPORT:
    return zq_winsock::WSAEAFNOSUPPORT;
  case EADDRINUSE:
    return zq_winsock::WSAEADDRINUSE;
  case EADDRNOTAVAIL:
    return zq_winsock::WSAEADDRNOTAVAIL;
  case ENETDOWN:
    return zq_winsock::WSAENETDOWN;
  case ENETUNREACH:
    return zq_winsock::WSAENETUNREACH;
  case ENETRESET:
    return zq_winsock::WSAENETRESET;
  case ECONNABORTED:
    return zq_winsock::WSAECONNABORTED;
  // Writing to a connection that the peer has reset or closed.
  case ECONNRESET:
  case EPIPE:
    return zq_winsock::WSAECONNRESET;
  case ENOBUFS:
  case ENOMEM:
    return zq_winsock::WSAENOBUFS;
  case ENOTCONN:
    return zq_winsock::WSAENOTCONN;
  case ESHUTDOWN:
    return zq_winsock::WSAESHUTDOWN;
  case ETIMEDOUT:
    return zq_winsock::WSAETIMEDOUT;
  case ECONNREFUSED:
    return zq_winsock::WSAECONNREFUSED;
  case EHOSTDOWN:
    return zq_winsock::WSAEHOSTDOWN;
  case EHOSTUNREACH:
    return zq_winsock::WSAEHOSTUNREACH;
  default:
    return zq_winsock::WSAENETDOWN;
  }
}

// The Winsock code for what getaddrinfo returned.
int wsa_error_of_lookup(int result) {
  switch (result) {
  case EAI_NONAME:
    return zq_winsock::WSAHOST_NOT_FOUND;
  case EAI_AGAIN:
    return zq_winsock::WSATRY_AGAIN;
  case EAI_FAIL:
    return zq_winsock::WSANO_RECOVERY;
  case EAI_MEMORY:
    return zq_winsock::WSAENOBUFS;
  case EAI_SYSTEM:
    return wsa_error_of(errno);
  default:
    return zq_winsock::WSANO_DATA; // EAI_NODATA, EAI_ADDRFAMILY, ...
  }
}

HostEntryStorage<zq_winsock::hostent> host_storage;

int descriptor(zq_winsock::SOCKET s) {
  if (s == zq_winsock::INVALID_SOCKET || s > (zq_winsock::SOCKET)0x7fffffff)
    return -1;
  return (int)s;
}

// The SocketLayer's calls over posix_socket_calls. Each takes a descriptor
// that descriptor() has accepted; none waits.

int layer_last_error(void) {
  return last_error;
}

void layer_set_last_error(int error) {
  last_error = error;
}

int start_connect(uintptr_t s, const void *name, int namelen) {
  int fd = (int)s;
  if (!name || namelen < (int)sizeof(zq_winsock::sockaddr_in))
    return fail_with(zq_winsock::WSAEFAULT);
  const zq_winsock::sockaddr_in *in = (const zq_winsock::sockaddr_in *)name;
  if (in->sin_family != AF_INET)
    return fail_with(zq_winsock::WSAEAFNOSUPPORT);
  struct ::sockaddr_in addr;
  memset(&addr, 0, sizeof(addr));
  addr.sin_family = PF_INET;
  addr.sin_port = in->sin_port;
  addr.sin_addr.s_addr = in->sin_addr.s_addr;
  if (posix_socket_calls.sys_connect(fd, (const struct ::sockaddr *)&addr,
                                     sizeof(addr)) == 0)
    return 0;
  // An interrupted connect goes on in the background, as one in progress.
  if (errno == EINPROGRESS || errno == EINTR)
    return fail_with(zq_winsock::WSAEWOULDBLOCK);
  return fail_with(wsa_error_of(errno));
}

int connect_outcome(uintptr_t s) {
  int error = 0;
  socklen_t len = sizeof(error);
  if (posix_socket_calls.sys_getsockopt((int)s, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
    return fail_with(wsa_error_of(errno));
  return error == 0 ? 0 : wsa_error_of(error);
}

// Without SIGPIPE; an interrupted send is made again.
int send_some(uintptr_t s, const char *buf, int len, int flags) {
  for (;;) {
    ssize_t n =
        posix_socket_calls.sys_send((int)s, buf, (size_t)len, flags | MSG_NOSIGNAL);
    if (n >= 0)
      return (int)n;
    if (errno != EINTR)
      return fail_with(wsa_error_of(errno));
  }
}

// An interrupted receive is made again.
int recv_some(uintptr_t s, char *buf, int len, int flags) {
  for (;;) {
    ssize_t n = posix_socket_calls.sys_recv((int)s, buf, (size_t)len, flags);
    if (n >= 0)
      return (int)n;
    if (errno != EINTR)
      return fail_with(wsa_error_of(errno));
  }
}

// Ready (or in error: the next call will tell) is 1, not yet 0; an
// interrupted poll counts as not yet.
int poll_descriptor(uintptr_t s, bool for_write, int wait_ms) {
  struct pollfd p = {(int)s, (short)(for_write ? POLLOUT : POLLIN), 0};
  int n = posix_socket_calls.sys_poll(&p, 1, wait_ms);
  if (n > 0)
    return 1;
  if (n < 0 && errno != EINTR)
    return fail_with(wsa_error_of(errno));
  return 0;
}

int close_descriptor(uintptr_t s) {
  return posix_socket_calls.sys_close((int)s) == 0 ? 0 : fail_with(wsa_error_of(errno));
}

// IPv4 addresses for a stream socket, by getaddrinfo.
int look_up(const char *name, char (*addresses)[IPV4_ADDRESS_SIZE], int *cause) {
  // The calls of the moment the look-up starts, so that what it finds is
  // freed by the same library that found it.
  const PosixSocketCalls calls = posix_socket_calls;
  struct addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = PF_INET;
  hints.ai_socktype = ::SOCK_STREAM;
  struct addrinfo *found = nullptr;
  int result = calls.sys_getaddrinfo(name, nullptr, &hints, &found);
  if (result != 0) {
    *cause = wsa_error_of_lookup(result);
    return 0;
  }
  int count = 0;
  for (struct addrinfo *a = found; a && count < MAX_HOST_ADDRESSES; a = a->ai_next) {
    if (a->ai_family != PF_INET ||
        a->ai_addrlen < (socklen_t)sizeof(struct ::sockaddr_in))
      continue;
    const struct ::sockaddr_in *in = (const struct ::sockaddr_in *)a->ai_addr;
    memcpy(addresses[count++], &in->sin_addr.s_addr, IPV4_ADDRESS_SIZE);
  }
  if (found)
    calls.sys_freeaddrinfo(found);
  if (count == 0)
    *cause = zq_winsock::WSANO_DATA;
  return count;
}

const SocketLayer POSIX_SOCKET_LAYER = {
    {zq_winsock::WSAEWOULDBLOCK, zq_winsock::WSAETIMEDOUT, zq_winsock::WSAECONNRESET,
     zq_winsock::WSAEFAULT, zq_winsock::WSAENOBUFS, zq_winsock::WSAHOST_NOT_FOUND},
    layer_last_error,
    layer_set_last_error,
    start_connect,
    connect_outcome,
    send_some,
    recv_some,
    poll_descriptor,
    close_descriptor,
    look_up,
};

// Parses one part of an address in the C notation that inet_addr accepts:
// decimal, octal after a leading 0, hexadecimal after 0x.
const char *parse_part(const char *p, unsigned long *value) {
  unsigned long v = 0;
  int base = 10;
  if (*p == '0') {
    base = 8;
    if (p[1] == 'x' || p[1] == 'X') {
      base = 16;
      p += 2;
      if (!isxdigit((unsigned char)*p))
        return nullptr;
    }
  }
  if (!isxdigit((unsigned char)*p))
    return nullptr;
  for (;; p++) {
    int d;
    if (*p >= '0' && *p <= '9')
      d = *p - '0';
    else if (base == 16 && *p >= 'a' && *p <= 'f')
      d = *p - 'a' + 10;
    else if (base == 16 && *p >= 'A' && *p <= 'F')
      d = *p - 'A' + 10;
    else
      break;
    if (d >= base)
      return nullptr;
    v = v * base + d;
    if (v > 0xffffffffUL)
      return nullptr;
  }
  *value = v;
  return p;
}

} // namespace

namespace zq_winsock {

int WSAGetLastError(void) {
  return last_error;
}

void WSASetLastError(int error) {
  last_error = error;
}

int WSAStartup(WORD version_requested, LPWSADATA data) {
  if ((version_requested & 0xff) < 1)
    return WSAVERNOTSUPPORTED; // the cause itself, as WSAStartup reports it
  if (data) {
    memset(data, 0, sizeof(*data));
    data->wVersion = WINSOCK_VERSION_1_1;
    data->wHighVersion = WINSOCK_VERSION_1_1;
    strcpy(data->szDescription, "Winsock 1.1 over POSIX sockets");
    strcpy(data->szSystemStatus, "Running");
    data->iMaxSockets = 0x7fff;
  }
  startup_count++;
  return 0;
}

int WSACleanup(void) {
  if (startup_count == 0)
    return SOCKET_ERROR;
  startup_count--;
  return 0;
}

SOCKET socket(int af, int type, int protocol) {
  if (startup_count == 0) {
    fail_with(WSANOTINITIALISED);
    return INVALID_SOCKET;
  }
  if (af != AF_INET || type != SOCK_STREAM ||
      (protocol != 0 && protocol != IPPROTO_TCP)) {
    fail_with(WSAEAFNOSUPPORT);
    return INVALID_SOCKET;
  }
  int fd = posix_socket_calls.sys_socket(PF_INET, ::SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    fail_with(wsa_error_of(errno));
    return INVALID_SOCKET;
  }
  int flags = posix_socket_calls.sys_fcntl(fd, F_GETFL, 0);
  if (flags < 0 || posix_socket_calls.sys_fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    int error = wsa_error_of(errno);
    posix_socket_calls.sys_close(fd);
    fail_with(error);
    return INVALID_SOCKET;
  }
  return (SOCKET)fd;
}

// "a.b.c.d", "a.b.c" (c fills 16 bits), "a.b" (b fills 24 bits) or "a"
// (32 bits); each part decimal, octal or hexadecimal. Anything else,
// the empty text included, is INADDR_NONE.
u_long inet_addr(const char *cp) {
  if (!cp)
    return INADDR_NONE;
  unsigned long parts[4];
  int count = 0;
  const char *p = cp;
  for (;;) {
    if (count == 4)
      return INADDR_NONE;
    p = parse_part(p, &parts[count]);
    if (!p)
      return INADDR_NONE;
    count++;
    if (*p == '.') {
      p++;
      continue;
    }
    if (*p != '\0')
      return INADDR_NONE;
    break;
  }
  unsigned long host = 0;
  for (int i = 0; i < count - 1; i++) {
    if (parts[i] > 0xff)
      return INADDR_NONE;
    host |= parts[i] << (24 - 8 * i);
  }
  unsigned long last_max = 0xffffffffUL >> (8 * (count - 1));
  if (parts[count - 1] > last_max)
    return INADDR_NONE;
  host |= parts[count - 1];
  return (u_long)htonl((uint32_t)host);
}

struct hostent *gethostbyname(const char *name) {
  return bounded_gethostbyname(POSIX_SOCKET_LAYER, host_storage, name, AF_INET);
}

int connect(SOCKET s, const struct sockaddr *name, int namelen) {
  if (descriptor(s) < 0)
    return fail_with(WSAENOTSOCK);
  return bounded_connect(POSIX_SOCKET_LAYER, s, name, namelen);
}

int send(SOCKET s, const char *buf, int len, int flags) {
  if (descriptor(s) < 0)
    return fail_with(WSAENOTSOCK);
  return bounded_send(POSIX_SOCKET_LAYER, s, buf, len, flags);
}

int recv(SOCKET s, char *buf, int len, int flags) {
  if (descriptor(s) < 0)
    return fail_with(WSAENOTSOCK);
  return bounded_recv(POSIX_SOCKET_LAYER, s, buf, len, flags);
}

int closesocket(SOCKET s) {
  if (descriptor(s) < 0)
    return fail_with(WSAENOTSOCK);
  return bounded_closesocket(POSIX_SOCKET_LAYER, s);
}

} // namespace zq_winsock

// The Winsock 1.1 calls of winsock.h, over non-blocking POSIX sockets.
//
// A SOCKET is the POSIX descriptor. Name look-ups run on a thread of their
// own, so that they too wait in slices. Descriptors are switched to non-blocking
// mode when they are created, and every call that Windows would block in
// waits here with poll by the shared wait rule (socket_wait.h), which runs
// socket_wait_hook once per slice; the waits are bounded by socket_timeouts.
#define ZQ_WINSOCK_IMPLEMENTATION
#include "winsock.h"

#include "exchange_clock.h"
#include "host_entry.h"
#include "posix_socket_calls.h"
#include "socket_wait.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <system_error>
#include <thread>

namespace {

constexpr WORD WINSOCK_VERSION_1_1 = 0x0101;

int startup_count = 0;
thread_local int last_error = 0;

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

// What a socket call waits for on its descriptor.
struct DescriptorWait {
  int fd;
  short events;
};

// The probe of the shared wait rule: poll for at most wait_ms. Ready (or in
// error: the next call will tell) is 1, not yet 0, a failed poll -1.
int poll_descriptor(void *context, int wait_ms) {
  DescriptorWait *wait = (DescriptorWait *)context;
  struct pollfd p = {wait->fd, wait->events, 0};
  int n = posix_socket_calls.sys_poll(&p, 1, wait_ms);
  if (n > 0)
    return 1;
  return n < 0 && errno != EINTR ? -1 : 0;
}

// Waits until fd is ready for events or limit_ms has passed, by the shared
// wait rule (socket_wait.h).
WaitOutcome wait_ready(int fd, short events, int limit_ms) {
  DescriptorWait wait = {fd, events};
  return wait_in_slices(limit_ms, poll_descriptor, &wait);
}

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

// One name look-up (IPv4 addresses for a stream socket). It runs on a
// thread of its own while the caller waits in slices, calling
// socket_wait_hook, for at most the connect time-out; a look-up that takes
// longer is left to finish on its own and counts as failed. The result is
// freed with posix_socket_calls.sys_freeaddrinfo.
struct Lookup {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool abandoned = false;
  std::string name;
  struct addrinfo *found = nullptr;
  int error = 0; // the WSA code when nothing was found
};

// The probe of the shared wait rule for a look-up: whether it has finished,
// waiting at most wait_ms for it.
int lookup_finished(void *context, int wait_ms) {
  Lookup *lookup = (Lookup *)context;
  std::unique_lock<std::mutex> lock(lookup->mutex);
  return lookup->finished.wait_for(lock, std::chrono::milliseconds(wait_ms),
                                   [lookup] { return lookup->done; })
             ? 1
             : 0;
}

// Null when nothing was found, with the cause left for WSAGetLastError.
struct addrinfo *look_up(const char *name) {
  auto lookup = std::make_shared<Lookup>();
  lookup->name = name;
  auto resolve = posix_socket_calls.sys_getaddrinfo;
  auto release = posix_socket_calls.sys_freeaddrinfo;
  try {
    std::thread([lookup, resolve, release] {
      struct addrinfo hints;
      memset(&hints, 0, sizeof(hints));
      hints.ai_family = PF_INET;
      hints.ai_socktype = ::SOCK_STREAM;
      struct addrinfo *found = nullptr;
      int result = resolve(lookup->name.c_str(), nullptr, &hints, &found);
      int error = 0;
      if (result != 0) {
        error = wsa_error_of_lookup(result);
        found = nullptr;
      } else if (!found) {
        error = zq_winsock::WSANO_DATA;
      }
      std::lock_guard<std::mutex> lock(lookup->mutex);
      if (lookup->abandoned) {
        if (found)
          release(found);
        return;
      }
      lookup->found = found;
      lookup->error = error;
      lookup->done = true;
      lookup->finished.notify_all();
    }).detach();
  } catch (const std::system_error &) {
    fail_with(zq_winsock::WSAENOBUFS);
    return nullptr; // no thread to look up on
  }
  WaitOutcome waited =
      wait_in_slices(socket_timeouts.connect_ms, lookup_finished, lookup.get());
  std::lock_guard<std::mutex> lock(lookup->mutex);
  if (waited != WAITED_READY || !lookup->done) {
    lookup->abandoned = true;
    fail_with(zq_winsock::WSAETIMEDOUT);
    return nullptr;
  }
  if (!lookup->found)
    fail_with(lookup->error);
  return lookup->found;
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
  if (!name || !*name || strlen(name) >= sizeof(host_storage.name)) {
    fail_with(WSAHOST_NOT_FOUND);
    return nullptr;
  }
  struct addrinfo *found = look_up(name);
  if (!found)
    return nullptr;
  char addresses[MAX_HOST_ADDRESSES][IPV4_ADDRESS_SIZE];
  int n = 0;
  for (struct addrinfo *a = found; a && n < MAX_HOST_ADDRESSES; a = a->ai_next) {
    if (a->ai_family != PF_INET ||
        a->ai_addrlen < (socklen_t)sizeof(struct ::sockaddr_in))
      continue;
    const struct ::sockaddr_in *in = (const struct ::sockaddr_in *)a->ai_addr;
    memcpy(addresses[n++], &in->sin_addr.s_addr, IPV4_ADDRESS_SIZE);
  }
  posix_socket_calls.sys_freeaddrinfo(found);
  if (n == 0) {
    fail_with(WSANO_DATA);
    return nullptr;
  }
  return fill_host_entry(host_storage, name, addresses, n, AF_INET);
}

int connect(SOCKET s, const struct sockaddr *name, int namelen) {
  int fd = descriptor(s);
  if (fd < 0)
    return fail_with(WSAENOTSOCK);
  if (!name || namelen < (int)sizeof(sockaddr_in))
    return fail_with(WSAEFAULT);
  const sockaddr_in *in = (const sockaddr_in *)name;
  if (in->sin_family != AF_INET)
    return fail_with(WSAEAFNOSUPPORT);
  struct ::sockaddr_in addr;
  memset(&addr, 0, sizeof(addr));
  addr.sin_family = PF_INET;
  addr.sin_port = in->sin_port;
  addr.sin_addr.s_addr = in->sin_addr.s_addr;
  if (posix_socket_calls.sys_connect(fd, (const struct ::sockaddr *)&addr,
                                     sizeof(addr)) == 0) {
    remember_connection((uintptr_t)fd);
    return 0;
  }
  if (errno != EINPROGRESS && errno != EINTR)
    return fail_with(wsa_error_of(errno));
  WaitOutcome ready = wait_ready(fd, POLLOUT, socket_timeouts.connect_ms);
  if (ready == WAITED_TIMED_OUT)
    return fail_with(WSAETIMEDOUT);
  if (ready == WAITED_FAILED)
    return fail_with(wsa_error_of(errno));
  int error = 0;
  socklen_t len = sizeof(error);
  if (posix_socket_calls.sys_getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
    return fail_with(wsa_error_of(errno));
  if (error != 0)
    return fail_with(wsa_error_of(error));
  remember_connection((uintptr_t)fd);
  return 0;
}

// Sends all len bytes unless the connection fails or the peer stops reading
// for the receive time-out; returns the count sent, or SOCKET_ERROR when
// nothing could be sent.
int send(SOCKET s, const char *buf, int len, int flags) {
  int fd = descriptor(s);
  if (fd < 0)
    return fail_with(WSAENOTSOCK);
  if (len < 0 || (len > 0 && !buf))
    return fail_with(WSAEFAULT);
  run_wait_hook_when_due();
  int sent = 0;
  int error = 0;
  while (sent < len) {
    ssize_t n = posix_socket_calls.sys_send(fd, buf + sent, (size_t)(len - sent),
                                            flags | MSG_NOSIGNAL);
    if (n > 0) {
      sent += (int)n;
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      WaitOutcome ready = wait_ready(fd, POLLOUT, socket_timeouts.recv_ms);
      if (ready == WAITED_READY)
        continue;
      error = ready == WAITED_TIMED_OUT ? WSAETIMEDOUT : wsa_error_of(errno);
    } else {
      error = n < 0 ? wsa_error_of(errno) : WSAECONNRESET;
    }
    break;
  }
  if (sent > 0 || len == 0)
    return sent;
  return fail_with(error);
}

int recv(SOCKET s, char *buf, int len, int flags) {
  int fd = descriptor(s);
  if (fd < 0)
    return fail_with(WSAENOTSOCK);
  if (len <= 0 || !buf)
    return fail_with(WSAEFAULT);
  // A reply that keeps coming never waits, so the hook's turn is taken here.
  run_wait_hook_when_due();
  if (receive_wait_ms((uintptr_t)fd) == 0) {
    // The exchange has lasted too long: taken as the end.
    last_error = WSAETIMEDOUT;
    return 0;
  }
  for (;;) {
    ssize_t n = posix_socket_calls.sys_recv(fd, buf, (size_t)len, flags);
    if (n >= 0)
      return (int)n;
    if (errno == EINTR)
      continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      return fail_with(wsa_error_of(errno));
    WaitOutcome ready = wait_ready(fd, POLLIN, receive_wait_ms((uintptr_t)fd));
    if (ready == WAITED_TIMED_OUT) {
      // Silent for the whole time-out: taken as the end.
      last_error = WSAETIMEDOUT;
      return 0;
    }
    if (ready == WAITED_FAILED)
      return fail_with(wsa_error_of(errno));
  }
}

int closesocket(SOCKET s) {
  int fd = descriptor(s);
  if (fd < 0)
    return fail_with(WSAENOTSOCK);
  forget_connection((uintptr_t)fd);
  return posix_socket_calls.sys_close(fd) == 0 ? 0 : fail_with(wsa_error_of(errno));
}

} // namespace zq_winsock

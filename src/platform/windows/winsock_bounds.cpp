// Winsock calls bounded in time: non-blocking sockets waited on with select
// by the shared wait rule (socket_wait.h), which runs socket_wait_hook once
// per slice of WAIT_SLICE_MS.
#include "winsock_bounds.h"

#include "exchange_clock.h"
#include "host_entry.h"
#include "socket_wait.h"
#include "winsock_calls.h"

#include <cstring>

namespace {

constexpr WORD WINSOCK_VERSION_1_1 = MAKEWORD(1, 1);

// What a socket call waits for on its socket.
struct SocketWait {
  SOCKET s;
  bool for_write;
};

// The probe of the shared wait rule: select for at most wait_ms. A failed
// connection attempt counts as ready: the next call tells what happened.
int select_socket(void *context, int wait_ms) {
  SocketWait *wait = (SocketWait *)context;
  fd_set wanted;
  fd_set failed;
  FD_ZERO(&wanted);
  FD_ZERO(&failed);
  FD_SET(wait->s, &wanted);
  FD_SET(wait->s, &failed);
  struct timeval limit = {wait_ms / 1000, (wait_ms % 1000) * 1000};
  int n = winsock_calls.select(0, wait->for_write ? nullptr : &wanted,
                               wait->for_write ? &wanted : nullptr, &failed, &limit);
  if (n > 0)
    return 1;
  return n == SOCKET_ERROR ? -1 : 0;
}

// Waits until s is readable (or, for_write, writable) or limit_ms has
// passed, by the shared wait rule.
WaitOutcome wait_ready(SOCKET s, bool for_write, int limit_ms) {
  SocketWait wait = {s, for_write};
  return wait_in_slices(limit_ms, select_socket, &wait);
}

// One name look-up on a thread of its own. The record is shared by the
// thread and the caller and freed by whichever lets go of it last.
struct Lookup {
  LONG references;
  HANDLE finished;
  char name[HOST_NAME_SIZE];
  int address_count;
  char addresses[MAX_HOST_ADDRESSES][IPV4_ADDRESS_SIZE];
};

void release(Lookup *lookup) {
  if (InterlockedDecrement(&lookup->references) == 0) {
    CloseHandle(lookup->finished);
    HeapFree(GetProcessHeap(), 0, lookup);
  }
}

DWORD WINAPI look_up(LPVOID parameter) {
  Lookup *lookup = (Lookup *)parameter;
  // The thread holds the socket library for itself, so that the caller may
  // end its own use of it while a look-up that it gave up on still runs.
  WSADATA data;
  if (WSAStartup(WINSOCK_VERSION_1_1, &data) == 0) {
    if (struct hostent *entry = winsock_calls.gethostbyname(lookup->name)) {
      if (entry->h_addrtype == AF_INET && entry->h_length == IPV4_ADDRESS_SIZE)
        for (char **a = entry->h_addr_list;
             a && *a && lookup->address_count < MAX_HOST_ADDRESSES; a++)
          memcpy(lookup->addresses[lookup->address_count++], *a, IPV4_ADDRESS_SIZE);
    }
    WSACleanup();
  }
  SetEvent(lookup->finished);
  release(lookup);
  return 0;
}

// The probe of the shared wait rule for a look-up: whether its thread has
// finished, waiting at most wait_ms for it.
int lookup_finished(void *context, int wait_ms) {
  Lookup *lookup = (Lookup *)context;
  return WaitForSingleObject(lookup->finished, (DWORD)wait_ms) == WAIT_OBJECT_0 ? 1 : 0;
}

HostEntryStorage<struct hostent> host_storage;

} // namespace

int connect_bounded(SOCKET s, const struct sockaddr *name, int namelen) {
  u_long non_blocking = 1;
  if (winsock_calls.ioctlsocket(s, FIONBIO, &non_blocking) == SOCKET_ERROR)
    return SOCKET_ERROR;
  if (winsock_calls.connect(s, name, namelen) == 0) {
    remember_connection((uintptr_t)s);
    return 0;
  }
  if (WSAGetLastError() != WSAEWOULDBLOCK)
    return SOCKET_ERROR;
  WaitOutcome ready = wait_ready(s, true, socket_timeouts.connect_ms);
  if (ready == WAITED_TIMED_OUT) {
    WSASetLastError(WSAETIMEDOUT);
    return SOCKET_ERROR;
  }
  if (ready == WAITED_FAILED)
    return SOCKET_ERROR;
  int error = 0;
  int length = sizeof(error);
  if (winsock_calls.getsockopt(s, SOL_SOCKET, SO_ERROR, (char *)&error, &length) ==
      SOCKET_ERROR)
    return SOCKET_ERROR;
  if (error != 0) {
    WSASetLastError(error);
    return SOCKET_ERROR;
  }
  remember_connection((uintptr_t)s);
  return 0;
}

int send_whole(SOCKET s, const char *buf, int len, int flags) {
  if (len < 0 || (len > 0 && !buf))
    return SOCKET_ERROR;
  run_wait_hook_when_due();
  int sent = 0;
  int error = 0;
  while (sent < len) {
    int n = winsock_calls.send(s, buf + sent, len - sent, flags);
    if (n > 0) {
      sent += n;
      continue;
    }
    error = n == SOCKET_ERROR ? WSAGetLastError() : WSAECONNRESET;
    if (error == WSAEWOULDBLOCK) {
      WaitOutcome ready = wait_ready(s, true, socket_timeouts.recv_ms);
      if (ready == WAITED_READY)
        continue;
      error = ready == WAITED_TIMED_OUT ? WSAETIMEDOUT : WSAGetLastError();
    }
    break;
  }
  if (sent > 0 || len == 0)
    return sent;
  WSASetLastError(error);
  return SOCKET_ERROR;
}

int recv_bounded(SOCKET s, char *buf, int len, int flags) {
  if (len <= 0 || !buf)
    return SOCKET_ERROR;
  // A reply that keeps coming never waits, so the hook's turn is taken here.
  run_wait_hook_when_due();
  if (receive_wait_ms((uintptr_t)s) == 0) {
    // The exchange has lasted too long: taken as the end.
    WSASetLastError(WSAETIMEDOUT);
    return 0;
  }
  for (;;) {
    int n = winsock_calls.recv(s, buf, len, flags);
    if (n != SOCKET_ERROR)
      return n;
    if (WSAGetLastError() != WSAEWOULDBLOCK)
      return SOCKET_ERROR;
    WaitOutcome ready = wait_ready(s, false, receive_wait_ms((uintptr_t)s));
    if (ready == WAITED_TIMED_OUT) {
      // Silent for the whole time-out: taken as the end.
      WSASetLastError(WSAETIMEDOUT);
      return 0;
    }
    if (ready == WAITED_FAILED)
      return SOCKET_ERROR;
  }
}

struct hostent *gethostbyname_bounded(const char *name) {
  if (!name || !*name || strlen(name) >= (size_t)HOST_NAME_SIZE) {
    WSASetLastError(WSAHOST_NOT_FOUND);
    return nullptr;
  }
  Lookup *lookup =
      (Lookup *)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Lookup));
  if (!lookup)
    return nullptr;
  lookup->references = 2;
  strcpy(lookup->name, name);
  lookup->finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread =
      lookup->finished ? CreateThread(nullptr, 0, look_up, lookup, 0, nullptr) : nullptr;
  if (!thread) {
    if (lookup->finished)
      CloseHandle(lookup->finished);
    HeapFree(GetProcessHeap(), 0, lookup);
    return nullptr;
  }
  CloseHandle(thread);

  if (wait_in_slices(socket_timeouts.connect_ms, lookup_finished, lookup) !=
      WAITED_READY) {
    release(lookup);
    WSASetLastError(WSAETIMEDOUT);
    return nullptr;
  }

  struct hostent *entry = lookup->address_count > 0
                              ? fill_host_entry(host_storage, name, lookup->addresses,
                                                lookup->address_count, AF_INET)
                              : nullptr;
  release(lookup);
  if (!entry)
    WSASetLastError(WSAHOST_NOT_FOUND);
  return entry;
}

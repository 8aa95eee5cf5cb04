// Winsock calls bounded in time: non-blocking sockets waited on with select
// in slices of WAIT_SLICE_MS, calling socket_wait_hook between slices.
#include "winsock_bounds.h"

#include "exchange_clock.h"
#include "host_entry.h"

#include <cstring>

namespace {

constexpr WORD WINSOCK_VERSION_1_1 = MAKEWORD(1, 1);

enum class Readiness { ready, timed_out, failed };

// Waits until s is readable (or, for_write, writable) or limit_ms has
// passed, in slices. A failed connection attempt counts as ready: the next
// call tells what happened.
Readiness wait_ready(SOCKET s, bool for_write, int limit_ms) {
  long long start = monotonic_ms();
  for (;;) {
    long long left = (long long)limit_ms - (monotonic_ms() - start);
    if (left <= 0)
      return Readiness::timed_out;
    int slice = left < WAIT_SLICE_MS ? (int)left : WAIT_SLICE_MS;
    fd_set wanted;
    fd_set failed;
    FD_ZERO(&wanted);
    FD_ZERO(&failed);
    FD_SET(s, &wanted);
    FD_SET(s, &failed);
    struct timeval wait = {slice / 1000, (slice % 1000) * 1000};
    int n = select(0, for_write ? nullptr : &wanted, for_write ? &wanted : nullptr,
                   &failed, &wait);
    if (n > 0)
      return Readiness::ready;
    if (n == SOCKET_ERROR)
      return Readiness::failed;
    if (socket_wait_hook)
      socket_wait_hook();
  }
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
    if (struct hostent *entry = ::gethostbyname(lookup->name)) {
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

HostEntryStorage<struct hostent> host_storage;

} // namespace

int connect_bounded(SOCKET s, const struct sockaddr *name, int namelen) {
  u_long non_blocking = 1;
  if (ioctlsocket(s, FIONBIO, &non_blocking) == SOCKET_ERROR)
    return SOCKET_ERROR;
  if (::connect(s, name, namelen) == 0) {
    remember_connection((uintptr_t)s);
    return 0;
  }
  if (WSAGetLastError() != WSAEWOULDBLOCK)
    return SOCKET_ERROR;
  Readiness ready = wait_ready(s, true, socket_timeouts.connect_ms);
  if (ready == Readiness::timed_out) {
    WSASetLastError(WSAETIMEDOUT);
    return SOCKET_ERROR;
  }
  if (ready == Readiness::failed)
    return SOCKET_ERROR;
  int error = 0;
  int length = sizeof(error);
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, (char *)&error, &length) == SOCKET_ERROR)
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
  int sent = 0;
  int error = 0;
  while (sent < len) {
    int n = ::send(s, buf + sent, len - sent, flags);
    if (n > 0) {
      sent += n;
      continue;
    }
    error = n == SOCKET_ERROR ? WSAGetLastError() : WSAECONNRESET;
    if (error == WSAEWOULDBLOCK) {
      Readiness ready = wait_ready(s, true, socket_timeouts.recv_ms);
      if (ready == Readiness::ready)
        continue;
      error = ready == Readiness::timed_out ? WSAETIMEDOUT : WSAGetLastError();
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
  for (;;) {
    if (receive_wait_ms((uintptr_t)s) == 0) {
      // The exchange has lasted too long: taken as the end.
      WSASetLastError(WSAETIMEDOUT);
      return 0;
    }
    int n = ::recv(s, buf, len, flags);
    if (n != SOCKET_ERROR)
      return n;
    if (WSAGetLastError() != WSAEWOULDBLOCK)
      return SOCKET_ERROR;
    Readiness ready = wait_ready(s, false, receive_wait_ms((uintptr_t)s));
    if (ready == Readiness::timed_out) {
      // Silent for the whole time-out: taken as the end.
      WSASetLastError(WSAETIMEDOUT);
      return 0;
    }
    if (ready == Readiness::failed)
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

  long long start = monotonic_ms();
  bool done = false;
  for (;;) {
    long long left = (long long)socket_timeouts.connect_ms - (monotonic_ms() - start);
    if (left <= 0)
      break;
    DWORD slice = left < WAIT_SLICE_MS ? (DWORD)left : (DWORD)WAIT_SLICE_MS;
    if (WaitForSingleObject(lookup->finished, slice) == WAIT_OBJECT_0) {
      done = true;
      break;
    }
    if (socket_wait_hook)
      socket_wait_hook();
  }
  if (!done) {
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

// Winsock calls bounded in time: non-blocking sockets waited on with select
// in slices of WAIT_SLICE_MS, calling socket_wait_hook between slices.
#include "winsock_bounds.h"

#include <cstring>

SocketTimeouts socket_timeouts = {CONNECT_TIMEOUT_MS, RECV_TIMEOUT_MS,
                                  EXCHANGE_TIMEOUT_MS};
void (*socket_wait_hook)(void) = nullptr;

namespace {

constexpr WORD WINSOCK_VERSION_1_1 = MAKEWORD(1, 1);
constexpr int MAX_HOST_ADDRESSES = 8;
constexpr int HOST_NAME_SIZE = 256;

// When each connected socket was connected, for the exchange time-out. The
// oldest entry gives way when all are taken.
constexpr int CONNECTION_SLOTS = 16;
struct ConnectionStart {
  SOCKET s;
  ULONGLONG connected_ms;
};
ConnectionStart connection_starts[CONNECTION_SLOTS];
bool connection_starts_ready = false;

enum class Readiness { ready, timed_out, failed };

ULONGLONG now_ms() {
  return GetTickCount64();
}

ConnectionStart *connection_start(SOCKET s) {
  if (!connection_starts_ready) {
    for (ConnectionStart &c : connection_starts)
      c = {INVALID_SOCKET, 0};
    connection_starts_ready = true;
  }
  for (ConnectionStart &c : connection_starts)
    if (c.s == s)
      return &c;
  return nullptr;
}

void remember_connection(SOCKET s) {
  ConnectionStart *slot = connection_start(s);
  if (!slot)
    slot = connection_start(INVALID_SOCKET);
  if (!slot) {
    slot = &connection_starts[0];
    for (ConnectionStart &c : connection_starts)
      if (c.connected_ms < slot->connected_ms)
        slot = &c;
  }
  *slot = {s, now_ms()};
}

// How long a receive on s may still wait: the silence time-out, cut to what
// is left of the exchange time-out.
int receive_wait_ms(SOCKET s) {
  int limit = socket_timeouts.recv_ms;
  ConnectionStart *start = connection_start(s);
  if (start && socket_timeouts.exchange_ms > 0) {
    long long left = (long long)socket_timeouts.exchange_ms -
                     (long long)(now_ms() - start->connected_ms);
    if (left < limit)
      limit = left > 0 ? (int)left : 0;
  }
  return limit;
}

// Waits until s is readable (or, for_write, writable) or limit_ms has
// passed, in slices. A failed connection attempt counts as ready: the next
// call tells what happened.
Readiness wait_ready(SOCKET s, bool for_write, int limit_ms) {
  ULONGLONG start = now_ms();
  for (;;) {
    long long left = (long long)limit_ms - (long long)(now_ms() - start);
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
  char addresses[MAX_HOST_ADDRESSES][4];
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
      if (entry->h_addrtype == AF_INET && entry->h_length == 4)
        for (char **a = entry->h_addr_list;
             a && *a && lookup->address_count < MAX_HOST_ADDRESSES; a++)
          memcpy(lookup->addresses[lookup->address_count++], *a, 4);
    }
    WSACleanup();
  }
  SetEvent(lookup->finished);
  release(lookup);
  return 0;
}

struct HostEntryStorage {
  struct hostent entry;
  char name[HOST_NAME_SIZE];
  char *aliases[1];
  char addresses[MAX_HOST_ADDRESSES][4];
  char *address_list[MAX_HOST_ADDRESSES + 1];
};
HostEntryStorage host_storage;

} // namespace

int connect_bounded(SOCKET s, const struct sockaddr *name, int namelen) {
  u_long non_blocking = 1;
  if (ioctlsocket(s, FIONBIO, &non_blocking) == SOCKET_ERROR)
    return SOCKET_ERROR;
  if (::connect(s, name, namelen) == 0) {
    remember_connection(s);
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
  remember_connection(s);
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
    if (receive_wait_ms(s) == 0) {
      // The exchange has lasted too long: taken as the end.
      WSASetLastError(WSAETIMEDOUT);
      return 0;
    }
    int n = ::recv(s, buf, len, flags);
    if (n != SOCKET_ERROR)
      return n;
    if (WSAGetLastError() != WSAEWOULDBLOCK)
      return SOCKET_ERROR;
    Readiness ready = wait_ready(s, false, receive_wait_ms(s));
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

  ULONGLONG start = now_ms();
  bool done = false;
  for (;;) {
    long long left =
        (long long)socket_timeouts.connect_ms - (long long)(now_ms() - start);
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

  HostEntryStorage &h = host_storage;
  memset(&h, 0, sizeof(h));
  int n = lookup->address_count;
  for (int i = 0; i < n; i++) {
    memcpy(h.addresses[i], lookup->addresses[i], 4);
    h.address_list[i] = h.addresses[i];
  }
  release(lookup);
  if (n == 0) {
    WSASetLastError(WSAHOST_NOT_FOUND);
    return nullptr;
  }
  strcpy(h.name, name);
  h.entry.h_name = h.name;
  h.entry.h_aliases = h.aliases;
  h.entry.h_addrtype = AF_INET;
  h.entry.h_length = 4;
  h.entry.h_addr_list = h.address_list;
  return &h.entry;
}

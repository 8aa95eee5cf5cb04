// The Winsock calls that the Windows layer and the core make, as one
// replaceable table, as the Linux layer has posix_socket_calls.
//
// Every Winsock call of the program goes through winsock_calls (platform.h
// routes the core's calls here), so a test can put its own function in any
// entry to inject a failed start-up, a refused connection, a reset or a
// failed look-up, and put the real ones back with reset_winsock_calls.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winsock.h>

struct WinsockCalls {
  int(WINAPI *startup)(WORD version, LPWSADATA data);
  int(WINAPI *cleanup)(void);
  SOCKET(WINAPI *socket)(int family, int type, int protocol);
  int(WINAPI *closesocket)(SOCKET s);
  int(WINAPI *connect)(SOCKET s, const struct sockaddr *name, int namelen);
  int(WINAPI *send)(SOCKET s, const char *buf, int len, int flags);
  int(WINAPI *recv)(SOCKET s, char *buf, int len, int flags);
  int(WINAPI *select)(int nfds, fd_set *readable, fd_set *writable, fd_set *failed,
                      const PTIMEVAL limit);
  int(WINAPI *ioctlsocket)(SOCKET s, __LONG32 command, u_long *argument);
  int(WINAPI *getsockopt)(SOCKET s, int level, int name, char *value, int *length);
  struct hostent *(WINAPI *gethostbyname)(const char *name);
};

extern WinsockCalls winsock_calls;

// Puts Winsock's own calls back into every entry.
void reset_winsock_calls(void);

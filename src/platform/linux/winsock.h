// Windows Sockets 1.1 subset, written for this program over POSIX sockets.
//
// Implemented:
//  [X] WSAStartup / WSACleanup (version 1.1; reference counted; WSAStartup
//      returns its cause, WSAVERNOTSUPPORTED, when it fails)
//  [X] socket (AF_INET, SOCK_STREAM), closesocket
//  [X] inet_addr (dotted IPv4), gethostbyname (IPv4 addresses of a name,
//      looked up on a thread of its own and bounded by the connect
//      time-out), htons
//  [X] connect, bounded by the connect time-out (then SOCKET_ERROR)
//  [X] send without SIGPIPE; a piece that went out only in part is completed
//  [X] recv, bounded by the silence time-out and by the exchange time-out
//      since the connection was made (then 0, as if the peer closed)
//  [X] blocking calls wait by the shared wait rule (socket_wait.h):
//      socket_wait_hook runs once per slice also while a reply keeps coming,
//      so that a user interface can repaint, and a wait whose limit passed
//      while the hook ran looks once more before it reports a time-out
//  [X] connect, send, recv, closesocket and gethostbyname are the shared
//      bounded calls (bounded_sockets.h), the same as on Windows, over the
//      POSIX steps of winsock.cpp
//  [X] every POSIX call goes through posix_socket_calls (posix_socket_calls.h)
//  [X] WSAGetLastError / WSASetLastError (per thread): each failing call
//      leaves the cause as a WSAE* code, the POSIX error turned into the code
//      Windows gives for it; a look-up leaves WSAHOST_NOT_FOUND, WSATRY_AGAIN,
//      WSANO_RECOVERY or WSANO_DATA, and WSAETIMEDOUT when it ran out of
//      time; a recv that ends on a time-out returns 0 and leaves WSAETIMEDOUT
//      (a successful call leaves the code as it was, as on Windows)
// Left out: select, ioctlsocket, socket options, the asynchronous calls,
// datagrams, IPv6.
//
// The names live in their own namespace so that they never meet the POSIX
// declarations of the same names; code that includes this header sees them
// unqualified, as on Windows.
#pragma once

#include "win32_types.h"

namespace zq_winsock {

typedef UINT_PTR SOCKET;
typedef unsigned short u_short;
typedef uint32_t u_long; // 32 bits, as on Windows
static_assert(sizeof(u_short) == 2 && sizeof(u_long) == 4, "Winsock's widths");

constexpr SOCKET INVALID_SOCKET = (SOCKET)(~(UINT_PTR)0);
constexpr int SOCKET_ERROR = -1;
constexpr int AF_INET = 2;
constexpr int SOCK_STREAM = 1;
constexpr u_long INADDR_NONE = 0xffffffffUL;

constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char *lpVendorInfo;
};
typedef WSADATA *LPWSADATA;

struct in_addr {
  uint32_t s_addr; // network byte order
};

struct sockaddr {
  u_short sa_family;
  char sa_data[14];
};

struct sockaddr_in {
  short sin_family;
  u_short sin_port; // network byte order
  struct in_addr sin_addr;
  char sin_zero[8];
};
static_assert(sizeof(sockaddr_in) == 16, "sockaddr_in is 16 bytes");

struct hostent {
  char *h_name;
  char **h_aliases;
  short h_addrtype;
  short h_length;
  char **h_addr_list;
};

// The causes that WSAGetLastError reports.
constexpr int WSAEINTR = 10004;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

inline u_short htons(u_short v) {
  return (u_short)((v >> 8) | (v << 8));
}

int WSAStartup(WORD version_requested, LPWSADATA data);
int WSACleanup(void);
SOCKET socket(int af, int type, int protocol);
u_long inet_addr(const char *cp);
struct hostent *gethostbyname(const char *name);
int connect(SOCKET s, const struct sockaddr *name, int namelen);
int send(SOCKET s, const char *buf, int len, int flags);
int recv(SOCKET s, char *buf, int len, int flags);
int closesocket(SOCKET s);
int WSAGetLastError(void);
void WSASetLastError(int error);

} // namespace zq_winsock

#ifndef h_addr
#define h_addr h_addr_list[0]
#endif
#define MAKEWORD(lo, hi) ((WORD)(((BYTE)(lo)) | (((WORD)((BYTE)(hi))) << 8)))

#ifndef ZQ_WINSOCK_IMPLEMENTATION
using namespace zq_winsock;
#endif

#include "socket_timeouts.h"

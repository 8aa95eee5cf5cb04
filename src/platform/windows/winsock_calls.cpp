// Winsock's own calls, the table's entries until a test replaces one.
#include "winsock_calls.h"

namespace {

const WinsockCalls REAL_WINSOCK_CALLS = {
    WSAStartup, WSACleanup, socket,      closesocket, connect,       send,
    recv,       select,     ioctlsocket, getsockopt,  gethostbyname,
};

} // namespace

WinsockCalls winsock_calls = REAL_WINSOCK_CALLS;

void reset_winsock_calls(void) {
  winsock_calls = REAL_WINSOCK_CALLS;
}

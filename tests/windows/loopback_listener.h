// A listening socket on 127.0.0.1, on a port the system picks, for the
// Windows layer's tests to connect to.
#pragma once

#include <winsock.h>

// The listening socket, with its address in address; INVALID_SOCKET when
// any step failed. The socket library must be started.
inline SOCKET listen_on_loopback(sockaddr_in &address) {
  SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener == INVALID_SOCKET)
    return INVALID_SOCKET;
  address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof(address);
  if (bind(listener, (sockaddr *)&address, sizeof(address)) != 0 ||
      getsockname(listener, (sockaddr *)&address, &length) != 0 ||
      listen(listener, 1) != 0) {
    closesocket(listener);
    return INVALID_SOCKET;
  }
  return listener;
}

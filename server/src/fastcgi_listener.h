// The socket zq-rankd accepts its requests on.
#pragma once

#include <string>

// The listening socket, in this order: the one at socket_path (made here)
// when that is given, the one systemd passes (LISTEN_FDS), or standard input
// (spawn-fcgi, or systemd with StandardInput=socket). -1 (logged) when
// there is none.
int listening_socket(const std::string &socket_path);

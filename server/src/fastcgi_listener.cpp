// The listening socket: made here at --socket's path, or taken over from
// systemd's socket activation or from spawn-fcgi. A socket taken over is
// checked to be one that listens, so that a wrong start is said at once.
#include "fastcgi_listener.h"

#include "rankd_log.h"

#include <cstdlib>
#include <fcgiapp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int SOCKET_BACKLOG = 1024;
constexpr int SYSTEMD_FIRST_SOCKET = 3; // SD_LISTEN_FDS_START

} // namespace

int listening_socket(const std::string &socket_path) {
  if (!socket_path.empty()) {
    int fd = FCGX_OpenSocket(socket_path.c_str(), SOCKET_BACKLOG);
    if (fd < 0)
      log_line("cannot listen on %s", socket_path.c_str());
    return fd;
  }
  const char *fds = getenv("LISTEN_FDS");
  const char *pid = getenv("LISTEN_PID");
  int fd = 0; // spawn-fcgi hands the socket over as standard input
  if (fds && pid && atoi(fds) == 1 && atol(pid) == (long)getpid())
    fd = SYSTEMD_FIRST_SOCKET;
  int listening = 0;
  socklen_t size = sizeof(listening);
  if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening) {
    log_line("no listening socket: give --socket PATH, or start me with spawn-fcgi "
             "or a systemd socket unit");
    return -1;
  }
  return fd;
}

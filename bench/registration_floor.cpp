// The floor of a registration on POSIX, apart from the program's own
// headers: its socket names would meet the Winsock ones of "platform.h".
#include "registration_floor.h"

#include "files/record_file.h"
#include "res/ranking_host.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One blocking exchange: connect, send the request, read until the server
// closes.
long raw_exchange(int port, const std::string &request) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  long got = 0;
  if (connect(fd, (sockaddr *)&a, sizeof a) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) == (ssize_t)request.size()) {
    char buf[8192];
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
      got += n;
  }
  close(fd);
  return got;
}

} // namespace

long floor_registration(int port, const std::string &upload_request) {
  char identity[512] = "BenchName";
  int fd = open("zqhi.sav.new", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (write(fd, identity, sizeof identity) != (ssize_t)sizeof identity)
    abort();
  fsync(fd);
  close(fd);
  rename("zqhi.sav.new", "zqhi.sav");
  // The rename, too, is on the disk before the save is done.
  fd = open(".", O_RDONLY | O_DIRECTORY);
  fsync(fd);
  close(fd);
  long got = raw_exchange(port, "GET http://" RANKING_HOST_TEXT "/score/zq.txt\r\n");
  char image[RECORD_FILE_SIZE];
  fd = open("zq.sav", O_RDONLY);
  if (read(fd, image, sizeof image) != (ssize_t)sizeof image)
    abort();
  close(fd);
  return got + raw_exchange(port, upload_request);
}

/*
 * Starts the ranking service and the proxy through their shell scripts on loopback ports,
 * exchanges raw HTTP with them, and reads the registration store directly. RankingService and
 * TinyProxy each pick a free port and run their script's start command with the folder and port.
 * Each remembers whether that command succeeded, so stop(), and the destructor that calls it, runs
 * the stop command only after a successful start. page() compares the store's change counter with
 * the one in ranking.json before returning the HTML page. http10_get is built on raw_exchange, and
 * store_dump on stored_registrations.
 */
#include "service_peers.h"

#include "support/build_paths.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Receive timeout for raw_exchange, so a peer that never closes ends the read after this many
// seconds without data instead of blocking the test.
constexpr int REPLY_SILENCE_SECONDS = 30;

std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

std::string service_environment() {
  // Environment assignments placed before each script command, so the shell-run scripts use the
  // built zq-rankd and zq-admin; each path is wrapped in single quotes for the shell.
  return std::string("ZQ_RANKD='") + RANKD_PATH + "' ZQ_ADMIN='" + ADMIN_PATH + "' ";
}

} // namespace

std::string admin_program() {
  return ADMIN_PATH;
}

std::string rankd_program() {
  return RANKD_PATH;
}

// Binding to port 0 lets the kernel pick an unused port, which getsockname reads back. The socket
// is then closed, so nothing holds the port afterwards. Returns 0 if bind or getsockname fails.
int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(a);
  int port = 0;
  if (bind(fd, (sockaddr *)&a, sizeof(a)) == 0 &&
      getsockname(fd, (sockaddr *)&a, &length) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

bool RankingService::start(const std::string &dir, const std::string &store,
                           const std::string &read_store) {
  dir_ = dir;
  store_ = store;
  port_ = free_loopback_port();
  std::string command = service_environment() + "'" + SERVICE_SCRIPT + "' start --dir '" +
                        dir_ + "' --port " + std::to_string(port_) + " --store '" +
                        store_ + "' --read-store '" + read_store + "' 2>&1";
  // running_ is true only on exit status 0, so stop() after a failed start runs nothing.
  running_ = system(command.c_str()) == 0;
  return running_;
}

void RankingService::stop() {
  if (!running_)
    return;
  std::string command = service_environment() + "'" + SERVICE_SCRIPT + "' stop --dir '" +
                        dir_ + "' >/dev/null 2>&1";
  if (system(command.c_str()) != 0)
    fprintf(stderr, "zq-service.sh stop failed for %s\n", dir_.c_str());
  running_ = false;
}

std::string RankingService::page() const {
  // Polls ranking.json up to 200 times, 100 ms apart (about 20 s), until its "changes" number
  // reaches the store's. For example, with the store at 5, a JSON at 4 keeps waiting and a JSON at
  // 5 returns index.html.
  int64_t changes = store_changes(store_location());
  const std::string key = "\"changes\":";
  for (int i = 0; i < 200; i++) {
    std::string json = read_text(json_path());
    size_t at = json.find(key);
    if (at != std::string::npos && atoll(json.c_str() + at + key.size()) >= changes)
      return read_text(page_path());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

int RankingService::admin(const std::string &arguments) const {
  // Passes this service's data folder, score folder and store location; output is discarded and
  // system's raw status is returned.
  std::string command = std::string("'") + ADMIN_PATH + "' --data '" + dir_ +
                        "/data' --score '" + dir_ + "/www/score' --store '" +
                        store_location() + "' " + arguments + " >/dev/null";
  return system(command.c_str());
}

bool TinyProxy::start(const std::string &dir) {
  dir_ = dir;
  port_ = free_loopback_port();
  std::string command = std::string("'") + TINYPROXY_SCRIPT + "' start --dir '" + dir_ +
                        "' --port " + std::to_string(port_) + " 2>&1";
  running_ = system(command.c_str()) == 0;
  return running_;
}

void TinyProxy::stop() {
  if (!running_)
    return;
  std::string command =
      std::string("'") + TINYPROXY_SCRIPT + "' stop --dir '" + dir_ + "' >/dev/null 2>&1";
  if (system(command.c_str()) != 0)
    fprintf(stderr, "tinyproxy.sh stop failed for %s\n", dir_.c_str());
  running_ = false;
}

std::string raw_exchange(int port, const std::string &request) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  timeval silence{REPLY_SILENCE_SECONDS, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &silence, sizeof(silence));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (connect(fd, (sockaddr *)&a, sizeof(a)) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) == (ssize_t)request.size()) {
    char buffer[8192];
    ssize_t n;
    // Stops when the peer closes (0), on an error, or when the receive timeout expires.
    while ((n = recv(fd, buffer, sizeof(buffer), 0)) > 0)
      reply.append(buffer, (size_t)n);
  }
  close(fd);
  return reply;
}

HttpReply http10_get(int port, const std::string &path) {
  std::string reply = raw_exchange(port, "GET " + path + " HTTP/1.0\r\n\r\n");
  HttpReply r;
  size_t end = reply.find("\r\n\r\n");
  if (reply.rfind("HTTP/1.", 0) != 0 || end == std::string::npos)
    return r;
  // Offset 9 skips "HTTP/1.x " to the code, so "HTTP/1.1 404 Not Found" gives 404.
  r.status = atoi(reply.c_str() + 9);
  r.body = reply.substr(end + 4);
  return r;
}

std::vector<StoredRegistration> stored_registrations(const std::string &store_location) {
  std::vector<StoredRegistration> rows;
  std::string error;
  std::unique_ptr<RegistrationStore> store = open_store(store_location, error);
  // A store that cannot be opened or read counts as a test failure, but whatever rows were
  // collected are still returned.
  if (!store || !store->latest(-1, rows, error))
    ADD_FAILURE() << store_location << ": " << error;
  // Rows are returned in the reverse of the order latest produced.
  return std::vector<StoredRegistration>(rows.rbegin(), rows.rend());
}

int64_t store_changes(const std::string &store_location) {
  std::string error;
  std::unique_ptr<RegistrationStore> store = open_store(store_location, error);
  StoreTotals totals;
  if (!store || !store->totals(totals, error))
    return -1;
  return totals.changes;
}

std::string store_dump(const std::string &store_location) {
  std::string dump;
  for (const StoredRegistration &row : stored_registrations(store_location)) {
    dump += std::to_string(row.id) + " ";
    for (unsigned char b : row.registration.block) {
      char hex[3];
      // Two uppercase hex digits per byte; the three-byte buffer holds them plus the terminating
      // NUL.
      snprintf(hex, sizeof(hex), "%02X", b);
      dump += hex;
    }
    dump += " " + row.received_at + "\n";
  }
  return dump;
}

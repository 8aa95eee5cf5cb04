// The ranking service and a proxy in front of it, started on 127.0.0.1 by
// the tests that talk to them over the network, and a raw HTTP client for
// requests that the tool never sends.
#pragma once

#include "registration_store.h"

#include <cstdint>
#include <string>
#include <vector>

// The built zq-admin and zq-rankd.
std::string admin_program();
std::string rankd_program();

// A TCP port on 127.0.0.1 that nobody listens on right now.
int free_loopback_port();

// The whole service as a user starts it: zq-service.sh with nginx,
// spawn-fcgi, zq-rankd and a store, in a folder of its own.
class RankingService {
public:
  // Starts the service in dir (created) on a free port; store: "" for the
  // SQLite file in the folder, or a PostgreSQL connection string. false on
  // failure.
  bool start(const std::string &dir, const std::string &store = "",
             const std::string &read_store = "");
  void stop();
  ~RankingService() { stop(); }

  int port() const { return port_; }
  const std::string &dir() const { return dir_; }
  std::string store_location() const {
    return store_.empty() ? dir_ + "/data/zq.sqlite" : store_;
  }
  std::string page_path() const { return dir_ + "/www/score/index.html"; }
  std::string json_path() const { return dir_ + "/www/score/ranking.json"; }
  // The page once it shows every change in the store (the responder writes
  // it within about a second); "" when it does not within 20 seconds.
  std::string page() const;
  // Runs zq-admin with this service's folders and store; its exit status.
  int admin(const std::string &arguments) const;

private:
  std::string dir_;
  std::string store_;
  int port_ = 0;
  bool running_ = false;
};

// tinyproxy on a free port, started by the tests' one starter
// (tests/peers/tinyproxy.sh) with its folder in dir.
class TinyProxy {
public:
  bool start(const std::string &dir);
  void stop();
  ~TinyProxy() { stop(); }
  int port() const { return port_; }

private:
  std::string dir_;
  int port_ = 0;
  bool running_ = false;
};

struct HttpReply {
  int status = 0; // 0: no status line
  std::string body;
};

// Sends request to 127.0.0.1:port as it is and reads until the peer closes
// (or 30 seconds of silence); "" when the connection fails.
std::string raw_exchange(int port, const std::string &request);
// An HTTP/1.0 GET of path, split into status and body.
HttpReply http10_get(int port, const std::string &path);

// Every stored registration as text, one line each (id, block, time), for
// comparing the store before and after.
std::string store_dump(const std::string &store_location);
// Every stored registration, read through the store's own interface.
std::vector<StoredRegistration> stored_registrations(const std::string &store_location);
// The store's change counter; -1 when it cannot be read.
int64_t store_changes(const std::string &store_location);

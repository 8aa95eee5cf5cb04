#include "postgres_server.h"

#include "registration_store.h"
#include "service_peers.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>

namespace {

class PostgresServer {
public:
  ~PostgresServer() {
    if (!folder_.empty())
      system(("'" ZQ_POSTGRES_PEER "' stop '" + folder_ + "'").c_str());
  }
  // The server's connection string, starting it on first use.
  const std::string &conninfo() {
    if (!tried_) {
      tried_ = true;
      start();
    }
    return conninfo_;
  }
  // A new database's connection string; "" on failure.
  std::string new_database() {
    if (conninfo().empty())
      return "";
    std::string name = "zq_test_" + std::to_string(++databases_);
    PGconn *c = PQconnectdb(conninfo_.c_str());
    PGresult *r = PQexec(c, ("CREATE DATABASE " + name).c_str());
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok)
      fprintf(stderr, "CREATE DATABASE: %s", PQerrorMessage(c));
    PQclear(r);
    PQfinish(c);
    return ok ? conninfo_.substr(0, conninfo_.rfind('/') + 1) + name : "";
  }

private:
  void start() {
    int port = free_loopback_port();
    std::string command = "'" ZQ_POSTGRES_PEER "' start " + std::to_string(port);
    FILE *p = popen(command.c_str(), "r");
    char line[512];
    std::string lines[2];
    for (int i = 0; i < 2 && p && fgets(line, sizeof(line), p); i++) {
      lines[i] = line;
      if (!lines[i].empty() && lines[i].back() == '\n')
        lines[i].pop_back();
    }
    if (!p || pclose(p) != 0) {
      fprintf(stderr, "the PostgreSQL server did not start\n");
      return;
    }
    folder_ = lines[0];
    conninfo_ = lines[1];
  }
  bool tried_ = false;
  int databases_ = 0;
  std::string folder_;
  std::string conninfo_;
};

PostgresServer server;

} // namespace

const char *store_kind_name(StoreKind kind) {
  return kind == StoreKind::SQLITE ? "SQLite" : "PostgreSQL";
}

std::string new_test_store(StoreKind kind, const std::string &dir) {
  if (kind == StoreKind::SQLITE)
    return dir + "/" + STORE_FILE_NAME;
  return server.new_database();
}

std::string new_service_store(StoreKind kind) {
  return kind == StoreKind::SQLITE ? "" : server.new_database();
}

void PrintTo(StoreKind kind, std::ostream *out) {
  *out << store_kind_name(kind);
}

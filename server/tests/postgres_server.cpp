/*
 * Runs one PostgreSQL server per test program through postgres_peer.sh, held in a file-scope
 * object. The first conninfo() call starts it, and new_database() creates numbered databases on
 * it. standby_base() starts a hot standby, and the object's destructor stops both at program exit.
 * The free functions forward to that object; a SQLite store is only a file path in the given
 * folder.
 */
#include "postgres_server.h"

#include "registration_store.h"
#include "service_peers.h"
#include "support/build_paths.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>

namespace {

class PostgresServer {
public:
  // Stops the standby before the primary, skipping folders left empty because that server never
  // started; the stop command's result is not checked.
  ~PostgresServer() {
    for (const std::string &f : {standby_folder_, folder_})
      if (!f.empty())
        system((std::string("'") + POSTGRES_PEER + "' stop '" + f + "'").c_str());
  }
  // The standby's connection string up to the database name.
  std::string standby_base() {
    // A failed standby start leaves standby_base_ empty, so a later call tries again.
    if (standby_base_.empty() && !conninfo().empty()) {
      std::string lines[2];
      if (run_peer("standby '" + folder_ + "' " + std::to_string(free_loopback_port()),
                   lines)) {
        standby_folder_ = lines[0];
        // Keeps everything up to and including the last '/', so standby_location can append a
        // database name.
        standby_base_ = lines[1].substr(0, lines[1].rfind('/') + 1);
      }
    }
    return standby_base_;
  }
  // The server's connection string, starting it on first use.
  const std::string &conninfo() {
    // tried_ allows one start attempt; after a failure conninfo_ stays "" for the rest of the
    // program.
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
    // The counter keeps names unique on this one server: zq_test_1, zq_test_2, and so on.
    std::string name = "zq_test_" + std::to_string(++databases_);
    PGconn *c = PQconnectdb(conninfo_.c_str());
    PGresult *r = PQexec(c, ("CREATE DATABASE " + name).c_str());
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok)
      fprintf(stderr, "CREATE DATABASE: %s", PQerrorMessage(c));
    PQclear(r);
    PQfinish(c);
    // The new name replaces the part after the last '/' of the server's connection string.
    return ok ? conninfo_.substr(0, conninfo_.rfind('/') + 1) + name : "";
  }

  bool restart() {
    return !folder_.empty() && run_peer("restart '" + folder_ + "'", lines_);
  }

private:
  std::string lines_[2];
  // Runs postgres_peer.sh with arguments; its two lines of output.
  static bool run_peer(const std::string &arguments, std::string (&lines)[2]) {
    std::string command = std::string("'") + POSTGRES_PEER + "' " + arguments;
    FILE *p = popen(command.c_str(), "r");
    char line[512];
    for (int i = 0; i < 2 && p && fgets(line, sizeof(line), p); i++) {
      lines[i] = line;
      if (!lines[i].empty() && lines[i].back() == '\n')
        lines[i].pop_back();
    }
    if (!p || pclose(p) != 0) {
      fprintf(stderr, "postgres_peer.sh %s failed\n", arguments.c_str());
      return false;
    }
    return true;
  }
  void start() {
    std::string lines[2];
    if (!run_peer("start " + std::to_string(free_loopback_port()) + " '" +
                      POSTGRES_TEMPLATE + "'",
                  lines))
      return;
    // The script's first line is the data folder, the second a connection string ending in a
    // database name.
    folder_ = lines[0];
    conninfo_ = lines[1];
  }
  bool tried_ = false;
  int databases_ = 0;
  std::string folder_;
  std::string conninfo_;
  std::string standby_folder_;
  std::string standby_base_;
};

// Destroyed at program exit, which stops the servers it started.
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

bool restart_test_postgres() {
  return server.restart();
}

void PrintTo(StoreKind kind, std::ostream *out) {
  *out << store_kind_name(kind);
}

std::string standby_location(const std::string &database_location) {
  std::string base = server.standby_base();
  if (base.empty())
    return "";
  // Puts the database name, taken after the last '/' of the primary's location, onto the standby's
  // base.
  return base + database_location.substr(database_location.rfind('/') + 1);
}

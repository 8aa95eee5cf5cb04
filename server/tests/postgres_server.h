// A real PostgreSQL server for the tests, on 127.0.0.1 in a folder of its
// own (postgres_peer.sh), started once per test program on first use and
// stopped when the program ends, and the two stores that the store tests
// run against.
#pragma once

#include <ostream>
#include <string>

enum class StoreKind { SQLITE, POSTGRES };

// "SQLite" or "PostgreSQL", for test names.
const char *store_kind_name(StoreKind kind);

// A new, empty store of the kind: for SQLite the file "zq.sqlite" in dir,
// for PostgreSQL a new database on the test program's server. "" when the
// server does not start.
std::string new_test_store(StoreKind kind, const std::string &dir);

// The store location that the service takes (--store): "" for SQLite (its
// file in the service's own folder), else a new database.
std::string new_service_store(StoreKind kind);

// The same PostgreSQL database on a hot standby of the test program's
// server (started on first use), streaming from it; "" on failure.
std::string standby_location(const std::string &database_location);

// Restarts the test program's PostgreSQL server: every connection to it
// is cut. false on failure.
bool restart_test_postgres();

// For test names and failure messages.
void PrintTo(StoreKind kind, std::ostream *out);

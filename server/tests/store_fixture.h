// A new, empty store of the test parameter's kind for each test, in a
// scratch folder of its own: the fixture the store tests share.
#pragma once

#include "postgres_server.h"
#include "registration_store.h"
#include "support/test_files.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <memory>
#include <string>

class NewStoreTest : public ::testing::TestWithParam<StoreKind> {
protected:
  void SetUp() override {
    location = new_test_store(GetParam(), scratch.path());
    ASSERT_NE(location, "") << "no store";
    std::string error;
    store = open_store(location, error);
    ASSERT_TRUE(store) << error;
  }

  // Runs sql on the store with the engine's own library, as an older
  // service or an operator would (close store first).
  void run_sql(const std::string &sql) {
    if (GetParam() == StoreKind::SQLITE) {
      sqlite3 *db = nullptr;
      ASSERT_EQ(sqlite3_open(location.c_str(), &db), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
          << sqlite3_errmsg(db);
      sqlite3_close(db);
    } else {
      PGconn *c = PQconnectdb(location.c_str());
      PGresult *r = PQexec(c, sql.c_str());
      EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c);
      PQclear(r);
      PQfinish(c);
    }
  }

  ScratchDirectory scratch;
  std::string location;
  std::unique_ptr<RegistrationStore> store;
};

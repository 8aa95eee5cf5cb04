// zq-admin backup: a copy of a SQLite store taken while another connection
// stores registrations as fast as it can, which must finish, hold every
// registration acknowledged before it began, and keep the write-ahead log
// small; and the PostgreSQL store's copy by pg_dump, restored.
#include "block_maker.h"
#include "postgres_server.h"
#include "registration_store.h"
#include "service_peers.h"
#include "support/test_files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sys/stat.h>
#include <thread>

namespace {

constexpr int64_t WAL_BOUND_BYTES = 64 << 20;

// Registration number n: a block of its own (the stamp number and the
// records), one of 500 names.
Registration numbered(int n) {
  BlockFields f;
  char stamp[32];
  snprintf(stamp, sizeof(stamp), "98b0314050900a%05x", n & 0xFFFFF);
  f.stamp = stamp;
  f.name = "p" + std::to_string(n % 500);
  f.comment = "registration " + std::to_string(n);
  f.records = {(uint32_t)(1000 + n % 7919), (uint32_t)(n / 3 + 1), 0};
  Registration r;
  Verdict v = check_ranking_block(make_block(f), r);
  EXPECT_TRUE(v.ok) << v.reason;
  return r;
}

bool add_numbered(RegistrationStore &store, int first, int count, std::string &error) {
  std::vector<Registration> rows;
  for (int n = first; n < first + count; n++)
    rows.push_back(numbered(n));
  std::vector<PendingRegistration> batch;
  for (const Registration &r : rows)
    batch.push_back({&r, "127.0.0.1"});
  return store.add_all(batch, error);
}

int64_t file_size(const std::string &path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0 ? (int64_t)s.st_size : 0;
}

// zq-admin with the store and folders in dir; its exit status, and what it
// wrote to both outputs in *output.
int run_admin(const std::string &dir, const std::string &store,
              const std::string &arguments, std::string *output = nullptr) {
  std::string command = "'" + admin_program() + "' --data '" + dir + "/data' --score '" +
                        dir + "/score' --store '" + store + "' " + arguments + " 2>&1";
  FILE *p = popen(command.c_str(), "r");
  if (!p)
    return -1;
  std::string text;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0)
    text.append(buffer, n);
  int status = pclose(p);
  if (output)
    *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int64_t query_number(sqlite3 *db, const char *sql) {
  sqlite3_stmt *s = nullptr;
  int64_t n = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW)
    n = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return n;
}

TEST(StoreBackup, FinishesUnderAStreamOfRegistrationsAndHoldsWhatCameBefore) {
  ScratchDirectory scratch;
  const std::string location = new_test_store(StoreKind::SQLITE, scratch.path());
  const std::string wal = location + "-wal";
  std::string error;
  std::unique_ptr<RegistrationStore> writer = open_store(location, error);
  ASSERT_TRUE(writer) << error;
  // A store of some size, so that the copy takes a while.
  constexpr int SEEDED = 40000;
  for (int n = 1; n <= SEEDED; n += 5000)
    ASSERT_TRUE(add_numbered(*writer, n, 5000, error)) << error;

  // One writer storing batches of 10, each acknowledged when committed, and
  // the largest size the WAL reaches meanwhile.
  std::atomic<bool> stop{false};
  std::atomic<int> acknowledged{SEEDED};
  std::atomic<int64_t> wal_peak{0};
  std::string writer_error;
  std::thread writing([&] {
    for (int n = SEEDED + 1; !stop; n += 10) {
      if (!add_numbered(*writer, n, 10, writer_error))
        return;
      acknowledged = n + 9;
    }
  });
  std::thread watching([&] {
    while (!stop) {
      wal_peak = std::max(wal_peak.load(), file_size(wal));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  auto wait_for_acknowledged = [&](int at_least) {
    for (int i = 0; i < 3000 && acknowledged < at_least && writer_error.empty(); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return acknowledged >= at_least;
  };
  EXPECT_TRUE(wait_for_acknowledged(SEEDED + 200)) << writer_error;

  const int before = acknowledged;
  const std::string copy = scratch.path() + "/copy of zq.sqlite";
  std::string said;
  const int status = run_admin(scratch.path(), location, "backup '" + copy + "'", &said);
  const int after = acknowledged;
  // Registrations go on being stored once the copy is made.
  EXPECT_TRUE(wait_for_acknowledged(after + 100)) << writer_error;
  stop = true;
  writing.join();
  watching.join();
  EXPECT_EQ(writer_error, "");
  ASSERT_EQ(status, 0) << said;
  printf(
      "backup under a stream of registrations: %d stored meanwhile, WAL peak %.1f MB\n",
      after - before, (double)wal_peak / (1 << 20));
  EXPECT_LT(wal_peak, WAL_BOUND_BYTES);

  // The copy is a whole store: every registration acknowledged before it
  // began (ids 1 to before, none removed), and counters that agree with its rows.
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt *check = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
  EXPECT_STREQ((const char *)sqlite3_column_text(check, 0), "ok");
  sqlite3_finalize(check);
  EXPECT_EQ(query_number(db, ("SELECT count(*) FROM registration WHERE id <= " +
                              std::to_string(before))
                                 .c_str()),
            before);
  const int64_t rows = query_number(db, "SELECT count(*) FROM registration");
  EXPECT_GE(rows, before);
  EXPECT_LE(rows, after);
  EXPECT_EQ(query_number(db, "SELECT registrations FROM service_state"), rows);
  EXPECT_EQ(query_number(db, "SELECT max(id) FROM registration"), rows);
  sqlite3_close(db);
  EXPECT_FALSE(file_exists(copy + "-wal")) << "the copy stands alone";

  // The copy serves as a store.
  std::unique_ptr<RegistrationStore> restored = open_store(copy, error);
  ASSERT_TRUE(restored) << error;
  StoreTotals totals;
  ASSERT_TRUE(restored->totals(totals, error)) << error;
  EXPECT_EQ(totals.registrations, rows);
  EXPECT_EQ(totals.names, 500);
}

TEST(StoreBackup, NeverOverwritesAFile) {
  ScratchDirectory scratch;
  const std::string location = new_test_store(StoreKind::SQLITE, scratch.path());
  std::string error;
  std::unique_ptr<RegistrationStore> store = open_store(location, error);
  ASSERT_TRUE(store) << error;
  ASSERT_TRUE(add_numbered(*store, 1, 3, error)) << error;

  const std::string earlier = scratch.path() + "/earlier.sqlite";
  write_file(earlier, std::string("an earlier backup"));
  std::string said;
  EXPECT_EQ(run_admin(scratch.path(), location, "backup '" + earlier + "'", &said), 1);
  EXPECT_NE(said.find("exists; a backup never overwrites a file"), std::string::npos)
      << said;
  Bytes kept = read_file(earlier);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "an earlier backup");

  // Nor through a link to another file.
  const std::string link = scratch.path() + "/link.sqlite";
  ASSERT_EQ(symlink(earlier.c_str(), link.c_str()), 0);
  EXPECT_EQ(run_admin(scratch.path(), location, "backup '" + link + "'", &said), 1);
  kept = read_file(earlier);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "an earlier backup");

  // A folder that is not there: nothing is left behind.
  EXPECT_EQ(run_admin(scratch.path(), location, "backup '" + scratch.path() + "/no/copy'",
                      &said),
            1);
  EXPECT_EQ(run_admin(scratch.path(), location, "backup", &said), 2);
  EXPECT_NE(said.find("backup takes one file name"), std::string::npos) << said;
}

// The deployment guide's commands for a PostgreSQL store: zq-admin says to
// use pg_dump, and a dump restored into an empty database is the store.
TEST(StoreBackup, PostgresStoreIsCopiedWithPgDumpAndRestored) {
  ScratchDirectory scratch;
  const std::string location = new_test_store(StoreKind::POSTGRES, scratch.path());
  ASSERT_NE(location, "");
  std::string error;
  std::unique_ptr<RegistrationStore> store = open_store(location, error);
  ASSERT_TRUE(store) << error;
  ASSERT_TRUE(add_numbered(*store, 1, 700, error)) << error;

  std::string said;
  const std::string dump = scratch.path() + "/zq.dump";
  EXPECT_EQ(run_admin(scratch.path(), location, "backup '" + dump + "'", &said), 1);
  EXPECT_NE(said.find("pg_dump --format=custom"), std::string::npos) << said;
  EXPECT_FALSE(file_exists(dump));

  const std::string bin = "$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)";
  ASSERT_EQ(
      system((bin + "/pg_dump --format=custom --file='" + dump + "' '" + location + "'")
                 .c_str()),
      0);
  const std::string target = new_test_store(StoreKind::POSTGRES, scratch.path());
  ASSERT_NE(target, "");
  ASSERT_EQ(
      system((bin + "/pg_restore --no-owner --dbname='" + target + "' '" + dump + "'")
                 .c_str()),
      0);
  std::unique_ptr<RegistrationStore> restored = open_store(target, error);
  ASSERT_TRUE(restored) << error;
  PageSnapshot original, copy;
  ASSERT_TRUE(store->snapshot(original, 25, error)) << error;
  ASSERT_TRUE(restored->snapshot(copy, 25, error)) << error;
  EXPECT_EQ(copy.totals.registrations, 700);
  EXPECT_EQ(copy.totals.names, original.totals.names);
  for (int slot = 0; slot < RECORD_SLOT_COUNT; slot++) {
    ASSERT_EQ(copy.rankings[slot].size(), original.rankings[slot].size());
    for (size_t i = 0; i < copy.rankings[slot].size(); i++)
      EXPECT_EQ(copy.rankings[slot][i].id, original.rankings[slot][i].id);
  }
  // And it takes registrations where the original left off.
  ASSERT_TRUE(add_numbered(*restored, 701, 1, error)) << error;
}

} // namespace

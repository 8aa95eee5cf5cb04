// What a page costs the store: each kind of page request at 1,000 and at
// 100,000 names, measured as the work the store's engine does (SQLite's
// virtual machine steps, PostgreSQL's rows and index entries read), never
// as a time. A deep page, a page past the end and a name's rank must cost
// about the same at any number of names.
#include "block_maker.h"
#include "postgres_server.h"
#include "ranking_page.h"
#include "registration_store.h"
#include "support/test_files.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>

namespace {

constexpr int64_t SMALL = 1000, LARGE = 100000;

// Name i's time: distinct for every name, scattered over the names.
uint32_t time_of(int64_t i) {
  return (uint32_t)(60000 + (i * 7919) % 240000);
}

std::string name_of(int64_t i) {
  char name[24];
  snprintf(name, sizeof(name), "c%07lld", (long long)i);
  return name;
}

// The time that names 1 to run share in fill_sql's stores with a run of
// equal times: lower than every other name's.
constexpr uint32_t RUN_TIME = 50000;

// count names c0000001 on, one registration each with a time for record 1,
// written in bulk (one transaction) with the derived tables filled the way
// the stores fill them when they take over an older store (the next
// opening adds the counts by id). Names 1 to run
// share RUN_TIME; the others have time_of(i).
std::string fill_sql(StoreKind kind, int64_t count, int64_t run = 0) {
  std::string n = std::to_string(count);
  std::string time = "CASE WHEN i <= " + std::to_string(run) + " THEN " +
                     std::to_string(RUN_TIME) + " ELSE 60000 + (i * 7919) % 240000 END";
  std::string rows =
      kind == StoreKind::SQLITE
          ? "WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE "
            "i < " +
                n +
                ") INSERT INTO registration (stamp, name, comment, record0, record1, "
                "record2, details, block) SELECT '98b031405090fa0002a', "
                "CAST(printf('c%07d', "
                "i) AS BLOB), x'', " +
                time +
                ", 0, 0, x'', "
                "CAST(printf('%0128d', i) AS BLOB) FROM seq;\n"
          : "INSERT INTO registration (stamp, name, comment, record0, record1, record2, "
            "details, block) SELECT '98b031405090fa0002a', convert_to('c' || "
            "lpad(i::text, 7, '0'), 'UTF8'), ''::bytea, " +
                time +
                ", 0, "
                "0, ''::bytea, convert_to(lpad(i::text, 128, '0'), 'UTF8') FROM "
                "generate_series(1, " +
                n + ") AS i;\n";
  // The counts by id of long runs are left to the store's next opening,
  // as for a store of the version before them.
  std::string before_ties = kind == StoreKind::SQLITE
                                ? "PRAGMA user_version = 5;\n"
                                : "UPDATE service_state SET tie_counts = false;\n";
  return "BEGIN;\n" + rows +
         "INSERT INTO player SELECT name FROM registration;\n"
         "INSERT INTO best (slot, name, value, id) SELECT 0, name, record0, id FROM "
         "registration;\n"
         "DELETE FROM rank_count;\n" +
         rank_count_fill_sql() + ";\nUPDATE service_state SET registrations = " + n +
         ", names = " + n + ", changes = changes + 1;\n" + before_ties + "COMMIT;\n";
}

bool run_sql(StoreKind kind, const std::string &location, const std::string &sql) {
  if (kind == StoreKind::SQLITE) {
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(location.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok)
      ADD_FAILURE() << sqlite3_errmsg(db);
    sqlite3_close(db);
    return ok;
  }
  PGconn *c = PQconnectdb(location.c_str());
  PGresult *r = PQexec(c, sql.c_str());
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  if (!ok)
    ADD_FAILURE() << PQerrorMessage(c);
  PQclear(r);
  PQfinish(c);
  return ok;
}

// The page requests that the service makes, on a store of count names.
void measure_all(StoreKind kind, const std::string &dir, int64_t count,
                 std::vector<int64_t> &work) {
  std::string location = new_test_store(kind, dir);
  ASSERT_NE(location, "");
  std::string error;
  ASSERT_TRUE(open_store(location, error)) << error; // the tables
  ASSERT_TRUE(run_sql(kind, location, fill_sql(kind, count)));
  std::unique_ptr<RegistrationStore> store = open_store(location, error);
  ASSERT_TRUE(store) << error;
  int64_t top = 1, bottom = 1;
  for (int64_t i = 1; i <= count; i++) {
    if (time_of(i) < time_of(top))
      top = i;
    if (time_of(i) > time_of(bottom))
      bottom = i;
  }
  int64_t last = (count - 1) / PAGE_ENTRIES * PAGE_ENTRIES;
  struct Read {
    const char *what;
    std::function<bool(RegistrationStore &, std::string &)> run;
  };
  auto page_at = [](int64_t offset, size_t expected, int64_t first_rank) {
    return [=](RegistrationStore &s, std::string &e) {
      std::vector<RankedEntry> entries;
      if (!s.ranking(0, offset, PAGE_ENTRIES + 1, entries, e))
        return false;
      EXPECT_EQ(entries.size(), expected) << "at " << offset;
      if (!entries.empty()) {
        EXPECT_EQ(entries[0].rank, first_rank) << "at " << offset;
      }
      return true;
    };
  };
  auto find = [](std::string name, int64_t rank) {
    return [=](RegistrationStore &s, std::string &e) {
      NameStanding standing;
      if (!s.standing(name, standing, e))
        return false;
      EXPECT_EQ(standing.found[0], rank > 0) << name;
      if (rank > 0) {
        EXPECT_EQ(standing.entries[0].rank, rank) << name;
      }
      return true;
    };
  };
  // A player's page: the name's rows, its rank and the record's count of
  // ranked names.
  auto player = [=](std::string name, int64_t rank) {
    return [=](RegistrationStore &s, std::string &e) {
      PlayerHistory history;
      bool exists = false;
      if (!s.player(name, 200, history, exists, e))
        return false;
      EXPECT_EQ(exists, rank > 0) << name;
      if (rank > 0) {
        EXPECT_EQ(history.standing.entries[0].rank, rank) << name;
        EXPECT_EQ(history.ranked[0], count) << name;
        EXPECT_EQ(history.registrations.size(), 1u) << name;
      }
      return true;
    };
  };
  const Read reads[] = {
      {"list page 1", page_at(0, PAGE_ENTRIES + 1, 1)},
      {"middle page", page_at(count / 2, PAGE_ENTRIES + 1, count / 2 + 1)},
      {"last page", page_at(last, (size_t)(count - last), last + 1)},
      {"past the end", page_at(99999999800, 0, 0)},
      {"find top", find(name_of(top), 1)},
      {"find bottom", find(name_of(bottom), count)},
      {"find absent", find("nobody", 0)},
      {"player bottom", player(name_of(bottom), count)},
      {"player absent", player("nobody", 0)},
  };
  for (const Read &read : reads) {
    int64_t w = 0;
    EXPECT_TRUE(store->measure([&] { return read.run(*store, error); }, w, error))
        << read.what << ": " << error;
    work.push_back(w);
  }
}

class StoreCostTest : public ::testing::TestWithParam<StoreKind> {};

TEST_P(StoreCostTest, PagesCostTheSameAtAnyDepthAndNumberOfNames) {
  const char *what[] = {"list page 1",  "middle page",   "last page",
                        "past the end", "find top",      "find bottom",
                        "find absent",  "player bottom", "player absent"};
  ScratchDirectory small_dir, large_dir;
  std::vector<int64_t> small, large;
  measure_all(GetParam(), small_dir.path(), SMALL, small);
  measure_all(GetParam(), large_dir.path(), LARGE, large);
  ASSERT_EQ(small.size(), large.size());
  for (size_t i = 0; i < small.size(); i++) {
    printf("%s: %lld at %lld names, %lld at %lld names\n", what[i], (long long)small[i],
           (long long)SMALL, (long long)large[i], (long long)LARGE);
    // A scan of the best table would be a hundred times the work. What may
    // grow is the rank counts read per level, at most 256 rows each.
    EXPECT_LE(large[i], small[i] * 2 + 1000) << what[i];
    EXPECT_LT(large[i], LARGE / 10) << what[i];
  }
}

// A page inside a long run of equal times: 69,173 of 100,000 names share
// the best time. Every page of the run starts with rank 1 and with the
// right name (ids in order), and costs what the run's first page does.
TEST_P(StoreCostTest, PagesInsideALongRunOfEqualTimesCostTheSameAsTheFirst) {
  constexpr int64_t RUN = 69173;
  StoreKind kind = GetParam();
  ScratchDirectory dir;
  std::string location = new_test_store(kind, dir.path());
  ASSERT_NE(location, "");
  std::string error;
  ASSERT_TRUE(open_store(location, error)) << error;
  ASSERT_TRUE(run_sql(kind, location, fill_sql(kind, LARGE, RUN)));
  std::unique_ptr<RegistrationStore> store = open_store(location, error);
  ASSERT_TRUE(store) << error;
  // Offsets in the run (its first page, deep inside, its last page that
  // runs past it) and after it; each with its first id and rank.
  struct Row {
    int64_t offset, first_id, first_rank;
  } rows[] = {
      {0, 1, 1},
      {RUN / 2, RUN / 2 + 1, 1},
      {68900, 68901, 1},
      {RUN - 50, RUN - 49, 1},
  };
  int64_t first_work = 0;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.offset);
    std::vector<RankedEntry> entries;
    int64_t work = 0;
    ASSERT_TRUE(store->measure(
        [&] { return store->ranking(0, row.offset, PAGE_ENTRIES + 1, entries, error); },
        work, error))
        << error;
    ASSERT_EQ(entries.size(), (size_t)PAGE_ENTRIES + 1);
    EXPECT_EQ(entries[0].id, row.first_id);
    EXPECT_EQ(entries[0].rank, row.first_rank);
    for (size_t i = 1; i < entries.size(); i++) {
      int64_t place = row.offset + (int64_t)i;
      if (place < RUN) {
        EXPECT_EQ(entries[i].id, place + 1) << place;
        EXPECT_EQ(entries[i].rank, 1) << place;
      } else {
        EXPECT_EQ(entries[i].rank, place + 1) << place;
      }
    }
    if (row.offset == 0)
      first_work = work;
    printf("page at %lld of a run of %lld equal times: %lld, the first page %lld\n",
           (long long)row.offset, (long long)RUN, (long long)work, (long long)first_work);
    // Stepping through the run would be tens of thousands of rows.
    EXPECT_LE(work, first_work * 2 + 1000);
  }
}

// The counts by id follow a run as it grows past TIE_RUN_MIN names, loses
// names below it (removals), and a name's best moving out of it: every
// place of the ranking holds the name that a sort says.
TEST_P(StoreCostTest, ARunsCountsByIdFollowItAsItGrowsAndShrinks) {
  ScratchDirectory dir;
  std::string location = new_test_store(GetParam(), dir.path());
  ASSERT_NE(location, "");
  std::string error;
  std::unique_ptr<RegistrationStore> store = open_store(location, error);
  ASSERT_TRUE(store) << error;
  std::vector<Registration> made;
  auto add = [&](int first, int count, uint32_t time) {
    std::vector<Registration> rows((size_t)count);
    std::vector<PendingRegistration> batch;
    for (int i = 0; i < count; i++) {
      BlockFields f;
      f.name = "t" + std::to_string(first + i);
      char stamp[24];
      snprintf(stamp, sizeof(stamp), "98b0314050%09x", first + i + (int)time);
      f.stamp = stamp;
      f.records = {time, 0, 0};
      EXPECT_TRUE(check_ranking_block(make_block(f), rows[(size_t)i]).ok);
      batch.push_back({&rows[(size_t)i], "127.0.0.1"});
    }
    EXPECT_TRUE(store->add_all(batch, error)) << error;
  };
  // Every place, one at a time, against the best table sorted here.
  auto check_every_place = [&](const char *when) {
    SCOPED_TRACE(when);
    std::vector<RankedEntry> all;
    ASSERT_TRUE(store->ranking(0, 0, 100000, all, error)) << error;
    for (size_t i = 1; i < all.size(); i++)
      ASSERT_TRUE(all[i - 1].value < all[i].value ||
                  (all[i - 1].value == all[i].value && all[i - 1].id < all[i].id))
          << i;
    for (size_t place = 0; place < all.size(); place++) {
      std::vector<RankedEntry> one;
      ASSERT_TRUE(store->ranking(0, (int64_t)place, 1, one, error)) << error;
      ASSERT_EQ(one.size(), 1u) << place;
      EXPECT_EQ(one[0].id, all[place].id) << place;
      EXPECT_EQ(one[0].rank, all[place].rank) << place;
    }
  };
  for (int batch = 0; batch < 4; batch++) // 400 at one time, in batches
    add(batch * 100, 100, 7000);
  add(1000, 30, 6000); // ahead of the run
  add(2000, 30, 8000); // behind it
  check_every_place("grown past the run's limit");
  // Some of the run's names get a better time: they leave the run.
  add(0, 100, 6500);
  check_every_place("left by a hundred names");
  std::vector<StoredRegistration> stored;
  ASSERT_TRUE(store->latest(-1, stored, error)) << error;
  int removed = 0;
  for (const StoredRegistration &row : stored)
    if (row.registration.records[0] == 7000 && removed++ < 100) {
      ASSERT_TRUE(store->remove(row.id, error)) << error;
    }
  check_every_place("shrunk below the run's limit");
  add(3000, 300, 7000);
  check_every_place("grown again");
  // Counts made without the run's levels by id (by hand, say): the run is
  // stepped through from its start.
  ASSERT_TRUE(run_sql(GetParam(), location,
                      "DELETE FROM rank_count WHERE level > " +
                          std::to_string(RANK_LEVELS) + ";"));
  check_every_place("without its counts by id");
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreCostTest,
                         ::testing::Values(StoreKind::SQLITE, StoreKind::POSTGRES),
                         [](const auto &param_info) {
                           return store_kind_name(param_info.param);
                         });

} // namespace

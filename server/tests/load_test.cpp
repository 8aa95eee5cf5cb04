// Many registrations at once, with each store: a bounded pool of clients on
// loopback sends LOAD_REGISTRATIONS distinct registrations; then the store
// holds each of them exactly once, the page is well-formed and ranks every
// name by its best time, and the page was rewritten at most about once a
// second, not once per registration. Readers of the further pages and the
// search run meanwhile and are always answered. The rate is printed, never
// asserted.
#include "block_maker.h"
#include "page_reader.h"
#include "postgres_server.h"
#include "ranking_page.h"
#include "service_peers.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

constexpr int LOAD_REGISTRATIONS = 2000;
constexpr int LOAD_CLIENTS = 16;
constexpr int LOAD_NAMES = 250; // 8 registrations per name
// Readers of the pages that the responder makes per request, meanwhile: each
// of them converts names on its own thread while the writers store.
constexpr int LOAD_READERS = 4;

// Registration i: name "load" and i mod LOAD_NAMES, its stamp numbered i,
// records that differ for every i so that each name has one best per record.
BlockFields load_fields(int i) {
  BlockFields f;
  char text[32];
  snprintf(text, sizeof(text), "load%03d", i % LOAD_NAMES);
  f.name = text;
  snprintf(text, sizeof(text), "run %d", i);
  f.comment = text;
  snprintf(text, sizeof(text), "26c31120000%03x%05x", i % 1000, i);
  f.stamp = text;
  f.records = {(uint32_t)(100000 - i), (uint32_t)(1 + i),
               (uint32_t)(5000 + (i * 7919) % 3001)};
  return f;
}

// How many times the responder says it wrote the page.
int page_writes(const RankingService &service) {
  std::ifstream log(service.dir() + "/logs/zq-rankd.log");
  int writes = 0;
  for (std::string line; std::getline(log, line);)
    writes += line.find("page written") != std::string::npos;
  return writes;
}

class Load : public ::testing::TestWithParam<StoreKind> {};

TEST_P(Load, EveryConcurrentRegistrationIsStoredOnceAndRanked) {
  ScratchDirectory work;
  RankingService service;
  std::string store = new_service_store(GetParam());
  ASSERT_TRUE(GetParam() == StoreKind::SQLITE || !store.empty());
  ASSERT_TRUE(service.start(work.path() + "/service", store));
  const int writes_before = page_writes(service);

  std::atomic<int> next{0};
  std::atomic<int> accepted{0};
  std::vector<std::string> failures(LOAD_CLIENTS);
  auto client = [&](int me) {
    for (int i; (i = next++) < LOAD_REGISTRATIONS;) {
      HttpReply r =
          http10_get(service.port(), "/cgi-bin/rank_zq.cgi?" +
                                         registration_query(make_block(load_fields(i))));
      if (r.status == 200 && r.body.rfind("*zq*00 registered as entry ", 0) == 0)
        accepted++;
      else if (failures[(size_t)me].empty())
        failures[(size_t)me] = std::to_string(r.status) + " " + r.body;
    }
  };
  std::atomic<bool> loading{true};
  std::atomic<int> pages_read{0};
  std::vector<std::string> reader_failures(LOAD_READERS);
  auto reader = [&](int me) {
    const std::string paths[] = {"/score/list?record=1&page=1",
                                 "/score/find?name=load007",
                                 "/score/list?record=3&page=2"};
    for (int n = 0; loading; n++) {
      HttpReply r = http10_get(service.port(), paths[(size_t)(n + me) % 3]);
      pages_read++;
      // Page 2 is past the end until more than a page of names is stored.
      bool before_page_2 = r.status == 404 && r.body == "no such page\n";
      if (r.status != 200 && !before_page_2 && reader_failures[(size_t)me].empty())
        reader_failures[(size_t)me] =
            paths[(size_t)(n + me) % 3] + ": " + std::to_string(r.status) + " " + r.body;
    }
  };
  auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> clients, readers;
  for (int c = 0; c < LOAD_READERS; c++)
    readers.emplace_back(reader, c);
  for (int c = 0; c < LOAD_CLIENTS; c++)
    clients.emplace_back(client, c);
  for (std::thread &t : clients)
    t.join();
  loading = false;
  for (std::thread &t : readers)
    t.join();
  printf("load: %d pages read meanwhile\n", pages_read.load());
  for (const std::string &f : reader_failures)
    EXPECT_EQ(f, "");
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  printf(
      "load: %d registrations from %d clients in %.2f s: %.0f registrations per second\n",
      LOAD_REGISTRATIONS, LOAD_CLIENTS, seconds, LOAD_REGISTRATIONS / seconds);
  for (const std::string &f : failures)
    EXPECT_EQ(f, "");
  EXPECT_EQ(accepted.load(), LOAD_REGISTRATIONS);

  // Each registration once: the stamps carry i, and no block is there twice.
  std::multiset<std::string> stored;
  for (const StoredRegistration &row : stored_registrations(service.store_location()))
    stored.insert(row.registration.stamp);
  EXPECT_EQ(stored.size(), (size_t)LOAD_REGISTRATIONS);
  for (int i = 0; i < LOAD_REGISTRATIONS; i++)
    EXPECT_EQ(stored.count(load_fields(i).stamp), 1u) << "registration " << i;

  // The page shows every registration and each name's best per record.
  std::string page = service.page();
  EXPECT_EQ(html_structure_error(page), "");
  EXPECT_NE(page.find("登録 " + std::to_string(LOAD_REGISTRATIONS) + " 件、" +
                      std::to_string(LOAD_NAMES) + " 名"),
            std::string::npos);
  // Rewrites are shared: at most one a second (and one more for the end).
  double whole =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  int writes = page_writes(service) - writes_before;
  printf("load: the page was written %d times in %.2f s\n", writes, whole);
  EXPECT_LE(writes, (int)whole + 2);
  for (int record = 1; record <= 3; record++) {
    SCOPED_TRACE(record);
    std::map<std::string, unsigned long> best;
    for (int i = 0; i < LOAD_REGISTRATIONS; i++) {
      BlockFields f = load_fields(i);
      unsigned long v = f.records[(size_t)record - 1];
      if (!best.count(f.name) || v < best[f.name])
        best[f.name] = v;
    }
    std::vector<unsigned long> lowest;
    for (const auto &b : best)
      lowest.push_back(b.second);
    std::sort(lowest.begin(), lowest.end());
    std::vector<PageRow> rows = page_rows(page, record);
    ASSERT_EQ(rows.size(), (size_t)PAGE_ENTRIES);
    for (size_t r = 0; r < rows.size(); r++)
      EXPECT_EQ(rows[r].value, lowest[r]) << "row " << r;
    std::set<std::string> names;
    for (size_t r = 0; r < rows.size(); r++) {
      EXPECT_TRUE(names.insert(rows[r].name).second) << rows[r].name << " twice";
      EXPECT_EQ(rows[r].value, best[rows[r].name]) << rows[r].name;
      if (r > 0) {
        EXPECT_LE(rows[r - 1].value, rows[r].value) << "row " << r;
      }
    }
  }
}

// Registrations never wait behind page reads: 40 clients read deep pages
// and search without pause while one client registers in turn; every
// registration is answered well inside the tool's 30 seconds. Readers are
// answered with the page, or 503 when every worker not kept for
// registrations is busy with pages.
constexpr int STARVATION_NAMES = 5000;
constexpr int STARVATION_READERS = 40;
constexpr int STARVATION_REGISTRATIONS = 60;
constexpr double STARVATION_WORST_SECONDS = 5;

TEST(Starvation, RegistrationsNeverWaitBehindPageReads) {
  ScratchDirectory work;
  RankingService service;
  ASSERT_TRUE(service.start(work.path() + "/service"));
  {
    // Deep pages to read: names stored in one batch before the readers come.
    std::string error;
    std::unique_ptr<RegistrationStore> store =
        open_store(service.store_location(), error);
    ASSERT_TRUE(store) << error;
    std::vector<Registration> rows((size_t)STARVATION_NAMES);
    std::vector<PendingRegistration> batch;
    for (int i = 0; i < STARVATION_NAMES; i++) {
      BlockFields f = load_fields(i);
      f.name = "deep" + std::to_string(i);
      ASSERT_TRUE(check_ranking_block(make_block(f), rows[(size_t)i]).ok);
      batch.push_back({&rows[(size_t)i], "127.0.0.1"});
    }
    ASSERT_TRUE(store->add_all(batch, error)) << error;
  }
  std::atomic<bool> reading{true};
  std::atomic<int> pages{0}, busy{0};
  std::vector<std::string> reader_failures(STARVATION_READERS);
  auto reader = [&](int me) {
    for (int n = 0; reading; n++) {
      std::string path =
          n % 2 ? "/score/list?record=1&page=" + std::to_string(40 + (n + me) % 10)
                : "/score/find?name=deep" +
                      std::to_string((n * 37 + me) % STARVATION_NAMES);
      HttpReply r = http10_get(service.port(), path);
      if (r.status == 200)
        pages++;
      else if (r.status == 503)
        busy++;
      else if (reader_failures[(size_t)me].empty())
        reader_failures[(size_t)me] =
            path + ": " + std::to_string(r.status) + " " + r.body;
    }
  };
  std::vector<std::thread> readers;
  for (int c = 0; c < STARVATION_READERS; c++)
    readers.emplace_back(reader, c);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  double worst = 0;
  for (int i = 0; i < STARVATION_REGISTRATIONS; i++) {
    auto sent = std::chrono::steady_clock::now();
    HttpReply r =
        http10_get(service.port(), "/cgi-bin/rank_zq.cgi?" +
                                       registration_query(make_block(load_fields(i))));
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    worst = std::max(worst, seconds);
    EXPECT_EQ(r.status, 200) << "registration " << i << ": " << r.body;
    EXPECT_LT(seconds, STARVATION_WORST_SECONDS) << "registration " << i;
  }
  reading = false;
  for (std::thread &t : readers)
    t.join();
  printf("starvation: %d pages and %d busy replies to %d readers; the slowest of %d "
         "registrations took %.3f s\n",
         pages.load(), busy.load(), STARVATION_READERS, STARVATION_REGISTRATIONS, worst);
  EXPECT_GT(pages.load(), 0);
  for (const std::string &f : reader_failures)
    EXPECT_EQ(f, "");
}

// The nice value of each thread of the process that serves (the child of
// zq-service.sh's supervising zq-rankd), by thread name; empty when it
// cannot be read.
std::multimap<std::string, int> serving_thread_priorities(const RankingService &service,
                                                          int &supervisor_nice) {
  std::multimap<std::string, int> threads;
  std::ifstream pid_file(service.dir() + "/run/zq-rankd.pid");
  std::string supervisor, child;
  if (!(pid_file >> supervisor))
    return threads;
  std::ifstream children("/proc/" + supervisor + "/task/" + supervisor + "/children");
  if (!(children >> child))
    return threads;
  // The fields of stat after the name's closing parenthesis, from the
  // state (field 3) on; nice is field 19.
  auto nice_of = [](const std::string &stat_path) {
    std::ifstream stat(stat_path);
    std::string line((std::istreambuf_iterator<char>(stat)),
                     std::istreambuf_iterator<char>());
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    std::string field;
    for (int i = 3; i <= 19 && fields >> field; i++) {
    }
    return atoi(field.c_str());
  };
  supervisor_nice = nice_of("/proc/" + supervisor + "/stat");
  std::string tasks = "/proc/" + child + "/task";
  DIR *d = opendir(tasks.c_str());
  if (!d)
    return threads;
  while (struct dirent *e = readdir(d)) {
    if (e->d_name[0] == '.')
      continue;
    std::ifstream comm(tasks + "/" + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    threads.emplace(name, nice_of(tasks + "/" + e->d_name + "/stat"));
  }
  closedir(d);
  return threads;
}

// Pages are made on threads of their own at the lowest priority (nice 19),
// and every other thread (the workers that take registrations, the writers)
// keeps the process's: readers cannot take the processors from writers.
TEST(PagePriority, PagesAreMadeAtTheLowestPriorityAndEverythingElseAtTheNormalOne) {
  ScratchDirectory work;
  RankingService service;
  ASSERT_TRUE(service.start(work.path() + "/service"));
  // The page makers make pages: a list page and a search are answered.
  EXPECT_EQ(http10_get(service.port(), "/score/list?record=1&page=1").status, 200);
  EXPECT_EQ(http10_get(service.port(), "/score/find?name=nobody").status, 200);
  int normal = 0;
  std::multimap<std::string, int> threads = serving_thread_priorities(service, normal);
  ASSERT_GT(threads.size(), 1u) << "the serving process's threads cannot be read";
  if (normal >= 19)
    GTEST_SKIP() << "the service runs at the lowest priority already";
  size_t makers = 0, others = 0;
  for (const auto &thread : threads) {
    if (thread.first == "zq-page") {
      makers++;
      EXPECT_EQ(thread.second, 19) << "a page maker";
    } else {
      others++;
      EXPECT_EQ(thread.second, normal) << "thread " << thread.first;
    }
  }
  // At most two pages per processor at once, and every worker besides.
  EXPECT_GE(makers, 2u);
  EXPECT_LE(makers, 2 * (size_t)std::thread::hardware_concurrency());
  EXPECT_GT(others, makers);
}

// The write-ahead log stays bounded: a reader that reads deep pages and
// searches for the whole time while 2,000 registrations come in does not
// stop checkpoints, and the log is cut back to its limit after them.
constexpr int WAL_REGISTRATIONS = 2000;
constexpr int WAL_CLIENTS = 8;
constexpr int WAL_READERS = 4;
constexpr int64_t WAL_BOUND_BYTES = 64 << 20;

TEST(WriteAheadLog, StaysBoundedWhileReadersRead) {
  ScratchDirectory work;
  RankingService service;
  ASSERT_TRUE(service.start(work.path() + "/service"));
  std::string wal = service.store_location() + "-wal";
  std::atomic<bool> running{true};
  std::atomic<int64_t> largest{0};
  std::thread watcher([&] {
    while (running) {
      struct stat st;
      if (stat(wal.c_str(), &st) == 0 && st.st_size > largest)
        largest = st.st_size;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::vector<std::thread> readers;
  for (int c = 0; c < WAL_READERS; c++)
    readers.emplace_back([&, c] {
      for (int n = 0; running; n++)
        http10_get(service.port(),
                   n % 2 ? "/score/list?record=1&page=" + std::to_string(1 + (n + c) % 15)
                         : "/score/find?name=wal" + std::to_string(n % 500));
    });
  std::atomic<int> next{0}, accepted{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < WAL_CLIENTS; c++)
    clients.emplace_back([&] {
      for (int i; (i = next++) < WAL_REGISTRATIONS;) {
        BlockFields f = load_fields(i);
        f.name = "wal" + std::to_string(i);
        HttpReply r = http10_get(service.port(), "/cgi-bin/rank_zq.cgi?" +
                                                     registration_query(make_block(f)));
        accepted += r.status == 200;
      }
    });
  for (std::thread &t : clients)
    t.join();
  running = false;
  for (std::thread &t : readers)
    t.join();
  watcher.join();
  printf("write-ahead log: at most %lld bytes during %d registrations\n",
         (long long)largest.load(), WAL_REGISTRATIONS);
  EXPECT_EQ(accepted.load(), WAL_REGISTRATIONS);
  EXPECT_GT(largest.load(), 0);
  EXPECT_LT(largest.load(), WAL_BOUND_BYTES);
}

// After a PostgreSQL restart every worker's connection and the writers'
// are gone; the first requests afterwards are answered 200 all the same
// (each opens its connection again and tries once more).
TEST(PostgresRestart, TheFirstRequestsAfterwardsSucceed) {
  ScratchDirectory work;
  RankingService service;
  std::string store = new_service_store(StoreKind::POSTGRES);
  ASSERT_FALSE(store.empty());
  ASSERT_TRUE(service.start(work.path() + "/service", store));
  const char *pages[] = {"/score/list?record=1&page=1", "/score/find?name=load001"};
  auto everything_answers = [&](int first) {
    // More requests than the service has workers, so that every worker's
    // connection is used.
    for (int i = first; i < first + 40; i++) {
      HttpReply r =
          http10_get(service.port(), "/cgi-bin/rank_zq.cgi?" +
                                         registration_query(make_block(load_fields(i))));
      EXPECT_EQ(r.status, 200) << "registration " << i << ": " << r.body;
      for (const char *page : pages) {
        HttpReply p = http10_get(service.port(), page);
        EXPECT_EQ(p.status, 200) << page << " after registration " << i << ": " << p.body;
      }
    }
  };
  everything_answers(0);
  ASSERT_TRUE(restart_test_postgres());
  everything_answers(100);
  EXPECT_EQ(stored_registrations(service.store_location()).size(), 80u);
}

INSTANTIATE_TEST_SUITE_P(Stores, Load,
                         ::testing::Values(StoreKind::SQLITE, StoreKind::POSTGRES),
                         [](const auto &param_info) {
                           return store_kind_name(param_info.param);
                         });

} // namespace

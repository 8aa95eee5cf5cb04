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
#include <fstream>
#include <map>
#include <set>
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
  snprintf(text, sizeof(text), "26c31120000%03x%05x", i % 0x1000, i);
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
      if (r.status != 200 && reader_failures[(size_t)me].empty())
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

INSTANTIATE_TEST_SUITE_P(Stores, Load,
                         ::testing::Values(StoreKind::SQLITE, StoreKind::POSTGRES),
                         [](const auto &info) { return store_kind_name(info.param); });

} // namespace

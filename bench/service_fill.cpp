// Fills a ranking service store with registrations for the service
// benchmark: N registrations from N distinct names, through the store's own
// interface (so the best table and the counters are what the service would
// have made), with times spread so that every rank is taken, and in record
// 3 a run of equal times over seven tenths of the names.
//
//   service_fill LOCATION N     (a SQLite file or a PostgreSQL connection string)
#include "registration.h"
#include "registration_store.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Record 3's run of equal times (bench/service_pages.lua reads its pages).
constexpr long RUN_TENTHS = 7;
constexpr uint32_t RUN_TIME = 150000;

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: service_fill LOCATION N\n");
    return 2;
  }
  long count = atol(argv[2]);
  std::string error;
  std::unique_ptr<RegistrationStore> store = open_store(argv[1], error);
  if (!store) {
    fprintf(stderr, "service_fill: %s\n", error.c_str());
    return 1;
  }
  auto started = std::chrono::steady_clock::now();
  // Stored a thousand at a time, each thousand in one transaction (as the
  // service's writer stores what arrives together).
  constexpr long BATCH = 1000;
  std::vector<Registration> rows;
  std::vector<PendingRegistration> batch;
  rows.reserve(BATCH);
  for (long i = 0; i < count; i++) {
    RankingBlockBytes block{};
    char text[40];
    snprintf(text, sizeof(text), "25c3112000000%06lx", i);
    memcpy(block.data(), text, 19);
    snprintf(text, sizeof(text), "fill%07ld", i);
    memcpy(block.data() + BLOCK_NAME_OFFSET, text, strlen(text));
    snprintf(text, sizeof(text), "run %ld", i);
    memcpy(block.data() + BLOCK_COMMENT_OFFSET, text, strlen(text));
    // Times from 100000 up, scattered over the names; record 3 has a long
    // run of equal times: the first RUN_TENTHS tenths of the names share
    // the best one.
    uint32_t records[3] = {
        (uint32_t)(100000 + (i * 7919) % count),
        (uint32_t)(100000 + (i * 104729) % count),
        (uint32_t)(i < count * RUN_TENTHS / 10 ? RUN_TIME : 200000 + i)};
    memcpy(block.data() + BLOCK_VALUES_OFFSET, records, sizeof(records));
    rows.emplace_back();
    Verdict v = check_ranking_block(block, rows.back());
    if (!v.ok) {
      fprintf(stderr, "service_fill: registration %ld: %s\n", i, v.reason.c_str());
      return 1;
    }
    if ((long)rows.size() == BATCH || i == count - 1) {
      batch.clear();
      for (const Registration &r : rows)
        batch.push_back({&r, "127.0.0.1"});
      if (!store->add_all(batch, error)) {
        fprintf(stderr, "service_fill: registration %ld: %s\n", i, error.c_str());
        return 1;
      }
      rows.clear();
    }
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  fprintf(stderr, "service_fill: %ld registrations in %.1f s\n", count, seconds);
  return 0;
}

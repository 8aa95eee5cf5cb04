// What both stores share: choosing one by its location, and the snapshot
// that the page is made from.
#include "registration_store.h"

#include "ranking_page.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {
thread_local std::chrono::steady_clock::time_point read_deadline;
thread_local bool read_limited = false;
} // namespace

void limit_read_time(int milliseconds) {
  read_limited = milliseconds > 0;
  read_deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

bool read_time_is_up() {
  return read_limited && std::chrono::steady_clock::now() > read_deadline;
}

bool is_postgres_location(const std::string &location) {
  return location.rfind(POSTGRES_URI_PREFIX, 0) == 0 ||
         location.rfind("postgres://", 0) == 0 || location.find('=') != std::string::npos;
}

std::unique_ptr<RegistrationStore> open_store(const std::string &location,
                                              std::string &error, StoreUse use) {
  if (is_postgres_location(location))
    return open_postgres_store(location, error, use);
  return open_sqlite_store(location, error);
}

std::string rank_count_fill_sql() {
  std::string sql = "INSERT INTO rank_count SELECT * FROM (";
  for (int level = 1; level <= RANK_LEVELS; level++) {
    std::string shift = std::to_string(RANK_DIGIT_BITS * (RANK_LEVELS - level));
    sql += std::string(level > 1 ? " UNION ALL " : "") + "SELECT slot, " +
           std::to_string(level) + " AS level, value >> " + shift +
           " AS prefix, count(*) AS count FROM best GROUP BY slot, value >> " + shift;
  }
  return sql + ") AS counts WHERE NOT EXISTS (SELECT 1 FROM rank_count)";
}

std::string canonical_stored_name(const char *store, int64_t id, const std::string &name,
                                  const std::string &block) {
  RankingBlockBytes bytes{};
  Registration r;
  Verdict v{false, "its block is not 128 bytes"};
  if (block.size() == bytes.size()) {
    memcpy(bytes.data(), block.data(), bytes.size());
    v = check_ranking_block(bytes, r);
    if (v.ok)
      v = check_registration_content(r);
  }
  if (v.ok)
    return r.name;
  fprintf(stderr, "%s: registration %lld would now be refused (%s); it is kept\n", store,
          (long long)id, v.reason.c_str());
  // A kept row's name is made canonical too, so that its player has one
  // row whatever else it fails; only bytes that are no text stay as they are.
  std::string canonical;
  if (canonical_cp932(name, canonical) != Cp932Text::NOT_CP932)
    return canonical;
  return name;
}

void count_best_value(RankCountChanges &changes, int slot, uint32_t value, int delta) {
  for (int level = 1; level <= RANK_LEVELS; level++)
    changes[std::make_tuple(slot, level, rank_prefix(value, level))] += delta;
}

bool RegistrationStore::snapshot(PageSnapshot &out, int limit, std::string &error) {
  if (!begin_read(error))
    return false;
  bool ok = totals(out.totals, error);
  for (int slot = 0; ok && slot < RECORD_SLOT_COUNT; slot++) {
    // One more than shown says whether there is a further page.
    ok = ranking(slot, 0, limit + 1, out.rankings[slot], error);
    out.more[slot] = ok && out.rankings[slot].size() > (size_t)limit;
    if (out.more[slot])
      out.rankings[slot].resize((size_t)limit);
  }
  end_read();
  return ok;
}

bool RegistrationStore::measure(const std::function<bool()> &reads, int64_t &work,
                                std::string &error) {
  int64_t before = 0, after = 0;
  if (!begin_read(error))
    return false;
  bool ok = work_done(before, error) && reads() && work_done(after, error);
  end_read();
  work = after - before;
  return ok;
}

bool RegistrationStore::add(const Registration &registration,
                            const std::string &remote_address, int64_t &id, bool &added,
                            std::string &error) {
  std::vector<PendingRegistration> batch{{&registration, remote_address}};
  if (!add_all(batch, error))
    return false;
  id = batch[0].id;
  added = batch[0].added;
  return true;
}

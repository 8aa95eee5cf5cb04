// What both stores share: choosing one by its location, and the snapshot
// that the page is made from.
#include "registration_store.h"

#include "ranking_page.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/random.h>
#include <unistd.h>

namespace {
// Thread-local, so each worker thread keeps its own read deadline.
thread_local std::chrono::steady_clock::time_point read_deadline;
thread_local bool read_limited = false;
} // namespace

void limit_read_time(int milliseconds) {
  // Zero or a negative value turns the limit off; the deadline is still set but ignored.
  read_limited = milliseconds > 0;
  read_deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

bool read_time_is_up() {
  return read_limited && std::chrono::steady_clock::now() > read_deadline;
}

// rfind(x, 0) == 0 tests for a prefix. Either URI prefix, or any '=' as in a key=value connection
// string, selects PostgreSQL; anything else is a SQLite location.
bool is_postgres_location(const std::string &location) {
  return location.rfind(POSTGRES_URI_PREFIX, 0) == 0 ||
         location.rfind("postgres://", 0) == 0 || location.find('=') != std::string::npos;
}

std::unique_ptr<RegistrationStore> open_store(const std::string &location,
                                              std::string &error, StoreUse use) {
  if (is_postgres_location(location))
    return open_postgres_store(location, error, use);
  // use is passed only to the PostgreSQL store.
  return open_sqlite_store(location, error);
}

// Each level groups best's values by their top bits, with a shift of RANK_DIGIT_BITS *
// (RANK_LEVELS - level). Level RANK_LEVELS therefore shifts by 0 and counts each exact value. The
// NOT EXISTS guard fills only an empty table, so a repeated run cannot double the counts.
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

namespace {

// The prefix of level (5 to 7) of the best table's row (value, id), in SQL.
std::string tie_prefix_sql(int level) {
  // The prefix is value * above plus the id, capped at TIE_ID_LIMIT, divided by below. Level
  // RANK_LEVELS + k keeps the value and the id's top k digits. Ids above the limit all share the
  // capped id's prefixes.
  int64_t above = int64_t(1) << (RANK_DIGIT_BITS * (level - RANK_LEVELS));
  int64_t below = int64_t(1) << (RANK_DIGIT_BITS * (2 * RANK_LEVELS - level));
  std::string limit = std::to_string(TIE_ID_LIMIT);
  return "value * " + std::to_string(above) + " + (CASE WHEN id > " + limit + " THEN " +
         limit + " ELSE id END) / " + std::to_string(below);
}

} // namespace

// Tie levels are counted only for values whose level-RANK_LEVELS count is at least TIE_RUN_MIN.
// This reads rows that rank_count_fill_sql writes, so it must run after it. It has no empty-table
// guard.
std::string tie_count_fill_sql() {
  std::string sql = "INSERT INTO rank_count SELECT * FROM (";
  for (int level = RANK_LEVELS + 1; level <= RANK_LEVELS + TIE_LEVELS; level++) {
    std::string prefix = tie_prefix_sql(level);
    sql += std::string(level > RANK_LEVELS + 1 ? " UNION ALL " : "") + "SELECT slot, " +
           std::to_string(level) + " AS level, " + prefix +
           " AS prefix, count(*) AS count FROM best WHERE EXISTS (SELECT 1 FROM "
           "rank_count r WHERE r.slot = best.slot AND r.level = " +
           std::to_string(RANK_LEVELS) +
           " AND r.prefix = best.value AND r.count >= " + std::to_string(TIE_RUN_MIN) +
           ") GROUP BY slot, " + prefix;
  }
  return sql + ") AS counts";
}

// dollar selects PostgreSQL's $n placeholders with a bigint cast; otherwise SQLite's ?n are used.
// For each tie level, this removes prefixes in [value * above, (value + 1) * above), exactly the
// prefixes tie_prefix_sql gives that value.
std::string tie_count_drop_sql(bool dollar) {
  std::string slot = dollar ? "$1" : "?1", value = dollar ? "$2::bigint" : "?2";
  std::string sql = "DELETE FROM rank_count WHERE slot = " + slot + " AND (";
  for (int level = RANK_LEVELS + 1; level <= RANK_LEVELS + TIE_LEVELS; level++) {
    std::string above =
        std::to_string(int64_t(1) << (RANK_DIGIT_BITS * (level - RANK_LEVELS)));
    sql += std::string(level > RANK_LEVELS + 1 ? " OR " : "") +
           "(level = " + std::to_string(level) + " AND prefix >= " + value + " * " +
           above + " AND prefix < (" + value + " + 1) * " + above + ")";
  }
  return sql + ")";
}

// Recounts one slot's value from best with the same prefixes, so running the drop and then this
// add rebuilds that value's tie counts.
std::string tie_count_add_sql(bool dollar) {
  std::string slot = dollar ? "$1" : "?1", value = dollar ? "$2::bigint" : "?2";
  std::string sql = "INSERT INTO rank_count SELECT * FROM (";
  for (int level = RANK_LEVELS + 1; level <= RANK_LEVELS + TIE_LEVELS; level++) {
    std::string prefix = tie_prefix_sql(level);
    sql += std::string(level > RANK_LEVELS + 1 ? " UNION ALL " : "") + "SELECT slot, " +
           std::to_string(level) + " AS level, " + prefix +
           " AS prefix, count(*) AS count FROM best WHERE slot = " + slot +
           " AND value = " + value + " GROUP BY slot, " + prefix;
  }
  return sql + ") AS counts";
}

// Re-checks a stored row's block. If it still passes, the name comes from the block, made
// canonical by check_registration_content; otherwise the row is logged to stderr and the stored
// name is used.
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
  // A name that is code page 932 but holds control characters still gets its canonical form; only
  // NOT_CP932 keeps the stored bytes.
  if (canonical_cp932(name, canonical) != Cp932Text::NOT_CP932)
    return canonical;
  return name;
}

// Keys are (slot, level, prefix), matching the rows the fill queries write. delta is added to
// every rank level and every tie level for this value and id.
void count_best_value(RankCountChanges &changes, int slot, uint32_t value, int64_t id,
                      int delta) {
  for (int level = 1; level <= RANK_LEVELS; level++)
    changes[std::make_tuple(slot, level, rank_prefix(value, level))] += delta;
  for (int level = RANK_LEVELS + 1; level <= RANK_LEVELS + TIE_LEVELS; level++)
    changes[std::make_tuple(slot, level, tie_prefix(value, id, level))] += delta;
}

bool RegistrationStore::snapshot(PageSnapshot &out, int limit, std::string &error) {
  // Totals, feed data and rankings are all read within one begin_read and end_read, so they
  // describe one state of the store.
  if (!begin_read(error))
    return false;
  bool ok = totals(out.totals, error);
  ok = ok && improvements(FEED_ENTRIES, out.improvements, error) &&
       feed_key(out.feed_key, error);
  for (int slot = 0; ok && slot < RECORD_SLOT_COUNT; slot++) {
    // One more than shown says whether there is a further page.
    ok = ranking(slot, 0, limit + 1, out.rankings[slot], error);
    out.more[slot] = ok && out.rankings[slot].size() > (size_t)limit;
    if (out.more[slot])
      out.rankings[slot].resize((size_t)limit);
  }
  // end_read runs whether or not the reads succeeded.
  end_read();
  return ok;
}

bool RegistrationStore::player(const std::string &name, int64_t limit,
                               PlayerHistory &history, bool &exists, std::string &error) {
  // history and exists are reset first, so a name without registrations returns true with an empty
  // history. Standing and ranked names are fetched only when the name has registrations.
  history = PlayerHistory();
  exists = false;
  if (!registrations_of(name, limit, history.registrations, history.count, error))
    return false;
  exists = history.count > 0;
  if (exists && !standing(name, history.standing, error))
    return false;
  for (int slot = 0; exists && slot < RECORD_SLOT_COUNT; slot++)
    if (!ranked_names(slot, history.ranked[slot], error))
      return false;
  return true;
}

// For each name in id order, a window takes the smallest positive value of each slot over earlier
// rows. A slot's bit is set when the row's value is positive and either no earlier value exists or
// the row's value is smaller. Values 500, 0, 450 in one slot mark the first and third rows. Only
// rows with some bit set are inserted.
std::string improvement_fill_sql() {
  std::string improved, before;
  for (int slot = 0; slot < RECORD_SLOT_COUNT; slot++) {
    std::string record = "record" + std::to_string(slot);
    std::string earlier = "before" + std::to_string(slot);
    improved += std::string(slot ? " + " : "") + "CASE WHEN " + record + " > 0 AND (" +
                earlier + " IS NULL OR " + record + " < " + earlier + ") THEN " +
                std::to_string(1 << slot) + " ELSE 0 END";
    before += ", min(CASE WHEN " + record + " > 0 THEN " + record +
              " END) OVER earlier AS " + earlier;
  }
  return "INSERT INTO improvement (id, improved) SELECT id, improved FROM (SELECT id, " +
         improved + " AS improved FROM (SELECT id, record0, record1, record2" + before +
         " FROM registration WINDOW earlier AS (PARTITION BY name ORDER BY id ROWS "
         "BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING)) AS r) AS i WHERE improved > 0";
}

std::string new_feed_key() {
  unsigned char bytes[FEED_KEY_BYTES] = {};
  size_t got = 0;
  // getrandom may return fewer bytes than asked, so the loop continues until the buffer is full or
  // a call fails.
  while (got < sizeof(bytes)) {
    ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
    if (n <= 0)
      break;
    got += (size_t)n;
  }
  // Without the kernel's randomness (it never fails on Linux since 3.17), the
  // time and the process still tell two stores apart.
  if (got < sizeof(bytes)) {
    // Fallback: a time- and pid-based sequence is XORed into whatever bytes were obtained.
    uint64_t mix = (uint64_t)time(nullptr) * 0x9E3779B97F4A7C15ull ^ (uint64_t)getpid();
    for (size_t i = 0; i < sizeof(bytes); i++, mix = mix * 6364136223846793005ull + 1)
      bytes[i] ^= (unsigned char)(mix >> 56);
  }
  // Two lower-case hex digits per byte, the form feed_id reads back in pairs.
  return hex_digits(bytes, sizeof(bytes));
}

std::string hex_digits(const unsigned char *bytes, size_t size) {
  std::string hex;
  char two[3];
  for (size_t i = 0; i < size; i++) {
    snprintf(two, sizeof(two), "%02x", bytes[i]);
    hex += two;
  }
  return hex;
}

bool RegistrationStore::measure(const std::function<bool()> &reads, int64_t &work,
                                std::string &error) {
  int64_t before = 0, after = 0;
  if (!begin_read(error))
    return false;
  // The work counter is read before and after the reads within one read transaction. work is set
  // to the difference whether or not ok is true.
  bool ok = work_done(before, error) && reads() && work_done(after, error);
  end_read();
  work = after - before;
  return ok;
}

bool RegistrationStore::add(const Registration &registration,
                            const std::string &remote_address, int64_t &id, bool &added,
                            std::string &error) {
  // A single registration is sent as a batch of one. id and added are read back from the batch
  // only when add_all succeeds.
  std::vector<PendingRegistration> batch{{&registration, remote_address}};
  if (!add_all(batch, error))
    return false;
  id = batch[0].id;
  added = batch[0].added;
  return true;
}

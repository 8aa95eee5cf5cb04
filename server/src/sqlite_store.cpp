// The SQLite store of registrations: one file, WAL mode, so that readers
// never wait for the writer; writers take turns (BEGIN IMMEDIATE).
//
// Table registration: one row per accepted block. name and comment are
// BLOBs of the player's code page 932 bytes, so that a name is grouped by
// its bytes, never by a conversion of them. block is the whole 128-byte
// block and is unique: a block sent again (a retried upload) is stored once.
// Ids are never reused (AUTOINCREMENT).
// Table player: every name that has a registration.
// Table best: per record slot and name, the id and value of the name's best
// registration (lowest value, then lowest id), and that registration's
// comment and stamp, kept up to date by add() and remove(); indexed by
// (slot, value, id) with the texts a page shows (best_page), so that a page
// of a ranking reads a few adjacent index pages and a rank is an index
// look-up, never a registration row from anywhere in the table.
// Table rank_count: per record slot, how many names have their best value
// under each prefix of the value, and for long runs of one value under each
// prefix of the id as well (registration_store.h), so that a rank and a
// deep page are a few index look-ups.
// Table service_state: the counters.
// Table improvement: the id of every registration that improved its name's
// best time of a record, with a bit per record it improved (the feed of new
// records reads the newest ones). Table feed: the feed's key.
#include "registration_store.h"
#include "store_rows.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>

namespace {

constexpr int SCHEMA_VERSION = 8;
// The write-ahead log is cut back to this size whenever a checkpoint has
// moved all of it into the store. Checkpoints run as it grows
// (wal_autocheckpoint, every 1000 pages); they finish because every read
// transaction is short (a page is read in one, and a page request's time
// is bounded), so the log stays near this size under steady reads.
constexpr int JOURNAL_SIZE_LIMIT_BYTES = 16 << 20;
// The store file is read through a shared memory map of up to this size:
// a page that is not in a connection's own cache is then read from the
// system's page cache without a system call, so that a page of any part of
// a ranking costs about what the first, which every connection keeps, does.
constexpr int64_t MMAP_SIZE_BYTES = int64_t(1) << 30;

constexpr const char SCHEMA[] = R"(
CREATE TABLE IF NOT EXISTS registration (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  received_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
  remote_address TEXT NOT NULL DEFAULT '',
  stamp TEXT NOT NULL,
  name BLOB NOT NULL,
  comment BLOB NOT NULL,
  record0 INTEGER NOT NULL,
  record1 INTEGER NOT NULL,
  record2 INTEGER NOT NULL,
  details BLOB NOT NULL,
  block BLOB NOT NULL UNIQUE
);
CREATE INDEX IF NOT EXISTS registration_name ON registration (name);
CREATE TABLE player (name BLOB PRIMARY KEY) WITHOUT ROWID;
CREATE TABLE best (
  slot INTEGER NOT NULL,
  name BLOB NOT NULL,
  value INTEGER NOT NULL,
  id INTEGER NOT NULL,
  PRIMARY KEY (slot, name)
) WITHOUT ROWID;
CREATE INDEX best_order ON best (slot, value, id);
CREATE TABLE service_state (
  singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
  registrations INTEGER NOT NULL,
  names INTEGER NOT NULL,
  changes INTEGER NOT NULL
);
DROP TABLE IF EXISTS page_state;
INSERT INTO service_state SELECT 1, count(*), 0, 0 FROM registration;
)";

// The names and bests, from the registrations (when a store is taken over).
constexpr const char FILL_DERIVED[] = R"(
INSERT INTO player SELECT DISTINCT name FROM registration;
INSERT INTO best (slot, name, value, id) SELECT 0, name, record0, id FROM (SELECT
  name, record0, id, row_number() OVER (PARTITION BY name ORDER BY record0, id) AS place
  FROM registration WHERE record0 > 0) WHERE place = 1;
INSERT INTO best (slot, name, value, id) SELECT 1, name, record1, id FROM (SELECT
  name, record1, id, row_number() OVER (PARTITION BY name ORDER BY record1, id) AS place
  FROM registration WHERE record1 > 0) WHERE place = 1;
INSERT INTO best (slot, name, value, id) SELECT 2, name, record2, id FROM (SELECT
  name, record2, id, row_number() OVER (PARTITION BY name ORDER BY record2, id) AS place
  FROM registration WHERE record2 > 0) WHERE place = 1;
UPDATE service_state SET names = (SELECT count(*) FROM player);
)";

// A commit is on the disk before the registration is acknowledged, so that
// it survives a power loss (FULL: the WAL is synced at every commit). The
// service's benchmark sets ZQ_SQLITE_SYNCHRONOUS=NORMAL to measure what
// that costs; nothing else should.
const char *synchronous_pragma() {
  const char *wanted = getenv("ZQ_SQLITE_SYNCHRONOUS");
  return wanted && strcmp(wanted, "NORMAL") == 0 ? "PRAGMA synchronous = NORMAL"
                                                 : "PRAGMA synchronous = FULL";
}

// Version 3: the rank counts, filled from the best table.
std::string rank_count_schema() {
  return "CREATE TABLE rank_count (slot INTEGER NOT NULL, level INTEGER NOT NULL, prefix "
         "INTEGER NOT NULL, count INTEGER NOT NULL, PRIMARY KEY (slot, level, prefix)) "
         "WITHOUT ROWID;\n" +
         rank_count_fill_sql() + ";\n";
}

// Version 6: the improvements, filled from the registrations, and the
// feed's key.
std::string improvement_schema() {
  return "CREATE TABLE IF NOT EXISTS improvement (id INTEGER PRIMARY KEY, improved "
         "INTEGER NOT NULL);\n"
         "CREATE TABLE IF NOT EXISTS feed (singleton INTEGER PRIMARY KEY CHECK "
         "(singleton = "
         "1), key TEXT NOT NULL);\n"
         "INSERT OR IGNORE INTO feed VALUES (1, '" +
         new_feed_key() + "');\nDELETE FROM improvement;\n" + improvement_fill_sql() +
         ";\n";
}

// Version 8: the texts that a page shows, kept in the best rows and in the
// index of the ranking order. Rows without them (the store's rows before,
// or rows written by hand, FILL_DERIVED's) get them from their
// registrations; the index replaces best_order.
constexpr const char PAGE_COLUMNS[] = R"(
UPDATE best SET (comment, stamp) = (SELECT comment, stamp FROM registration r
  WHERE r.id = best.id) WHERE stamp IS NULL;
DROP INDEX IF EXISTS best_order;
CREATE INDEX IF NOT EXISTS best_page ON best (slot, value, id, stamp, comment);
)";

// The best table's row for one slot of a name, from the name's
// registrations; run after a removal.
constexpr const char RESTORE_BEST[] =
    "INSERT INTO best (slot, name, value, id, comment, stamp) SELECT ?1, name, value, "
    "id, comment, stamp FROM (SELECT name, CASE ?1 WHEN 0 THEN record0 WHEN 1 THEN "
    "record1 ELSE record2 END AS value, id, comment, stamp FROM registration WHERE "
    "name = ?2) WHERE value > 0 ORDER BY value, id LIMIT 1";

// Prepared statements of one connection, each made once and kept: the SQL
// texts are string literals, so their addresses name them.
class StatementCache {
public:
  ~StatementCache() { clear(); }
  void attach(sqlite3 *db) { db_ = db; }
  sqlite3_stmt *get(const char *sql) {
    sqlite3_stmt *&s = statements_[sql];
    if (!s)
      sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    return s;
  }
  // Virtual machine steps of every statement since it was made.
  int64_t steps() const {
    int64_t sum = 0;
    for (const auto &entry : statements_)
      if (entry.second)
        sum += sqlite3_stmt_status(entry.second, SQLITE_STMTSTATUS_VM_STEP, 0);
    return sum;
  }
  void clear() {
    for (auto &entry : statements_)
      sqlite3_finalize(entry.second);
    statements_.clear();
  }

private:
  sqlite3 *db_ = nullptr;
  std::unordered_map<const char *, sqlite3_stmt *> statements_;
};

// A cached statement for one use: reset and its bindings cleared afterwards.
class Statement {
public:
  Statement(StatementCache &cache, const char *sql) : s_(cache.get(sql)) {}
  ~Statement() {
    if (s_) {
      sqlite3_reset(s_);
      sqlite3_clear_bindings(s_);
    }
  }
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;
  explicit operator bool() const { return s_ != nullptr; }
  sqlite3_stmt *get() const { return s_; }
  std::string text(int column) const {
    const void *p = sqlite3_column_blob(s_, column);
    return p ? std::string((const char *)p, (size_t)sqlite3_column_bytes(s_, column))
             : std::string();
  }
  // The current row's columns as the shared row fillers read them: SQLite
  // keeps names and comments as blobs, read the same way as text.
  int64_t number(int column) const { return sqlite3_column_int64(s_, column); }
  std::string bytes(int column) const { return text(column); }
  void bind(int index, int64_t value) { sqlite3_bind_int64(s_, index, value); }
  void bind_bytes(int index, const void *data, size_t size) {
    sqlite3_bind_blob(s_, index, data ? data : "", (int)size, SQLITE_TRANSIENT);
  }
  void bind_bytes(int index, const std::string &bytes) {
    bind_bytes(index, bytes.data(), bytes.size());
  }

private:
  sqlite3_stmt *s_ = nullptr;
};

class SqliteStore : public RegistrationStore {
public:
  ~SqliteStore() override {
    cache_.clear();
    sqlite3_close_v2(db_);
  }
  const char *kind() const override { return "sqlite"; }
  bool open(const std::string &path, std::string &error);
  bool add_all(std::vector<PendingRegistration> &batch, std::string &error) override;
  bool remove(int64_t id, std::string &error) override;
  bool totals(StoreTotals &totals, std::string &error) override;
  bool ranking(int slot, int64_t offset, int limit, std::vector<RankedEntry> &entries,
               std::string &error) override;
  bool standing(const std::string &name, NameStanding &standing,
                std::string &error) override;
  bool latest(int64_t limit, std::vector<StoredRegistration> &rows,
              std::string &error) override;

protected:
  bool registrations_of(const std::string &name, int64_t limit,
                        std::vector<PlayerRegistration> &rows, int64_t &count,
                        std::string &error) override;
  bool ranked_names(int slot, int64_t &names, std::string &error) override;
  bool improvements(int limit, std::vector<RecordImprovement> &rows,
                    std::string &error) override;
  bool feed_key(std::string &key, std::string &error) override;

  bool begin_read(std::string &error) override { return exec("BEGIN", error); }
  void end_read() override {
    std::string ignored;
    exec("COMMIT", ignored);
  }

  bool backup(const std::string &path, std::string &error) override;
  bool watch_log(int64_t limit_bytes, LogState &state, std::string &error) override;

  bool tidy(std::string &error) override {
    return exec("PRAGMA wal_checkpoint(TRUNCATE)", error);
  }
  bool work_done(int64_t &work, std::string &) override {
    work = cache_.steps();
    return true;
  }

private:
  bool failed(std::string &error) {
    error = sqlite3_errmsg(db_);
    return false;
  }
  bool exec(const char *sql, std::string &error) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      return failed(error);
    return true;
  }
  // Runs change() in a write transaction; rolled back when it fails. The
  // connections of one process take turns here rather than in SQLite's busy
  // handler, which sleeps in steps of up to 100 ms.
  template <typename Change> bool write(std::string &error, Change change) {
    static std::mutex writers;
    std::lock_guard<std::mutex> turn(writers);
    if (!exec("BEGIN IMMEDIATE", error))
      return false;
    if (!change()) {
      std::string ignored;
      exec("ROLLBACK", ignored);
      return false;
    }
    return exec("COMMIT", error);
  }
  // Done, with the row's changes (0 or 1) in *changed.
  bool step_done(Statement &s, std::string &error, int *changed = nullptr) {
    if (!s || sqlite3_step(s.get()) != SQLITE_DONE)
      return failed(error);
    if (changed)
      *changed = sqlite3_changes(db_);
    return true;
  }
  bool rank_of(int slot, uint32_t value, int64_t &rank, std::string &error);
  // One registration inside the batch's transaction; new_name when its name
  // was not stored before.
  bool add_one(PendingRegistration &p, bool &new_name, RankCountChanges &ranks,
               std::string &error);
  // A name's best (value, id) of slot, false in *found when it has none.
  bool best_value(int slot, const std::string &name, uint32_t &value, int64_t &id,
                  bool &found, std::string &error);
  bool apply_rank_counts(const RankCountChanges &ranks, std::string &error);
  // Names in their canonical form (a store made before they were).
  bool canonicalise(const std::string &path, std::string &error);

  sqlite3 *db_ = nullptr;
  StatementCache cache_;
};

bool SqliteStore::open(const std::string &path, std::string &error) {
  if (sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK)
    return failed(error);
  cache_.attach(db_);
  sqlite3_busy_timeout(db_, STORE_BUSY_TIMEOUT_MS);
  // A read of a thread with a time limit ends when the limit is up.
  sqlite3_progress_handler(
      db_, 1000, [](void *) { return read_time_is_up() ? 1 : 0; }, nullptr);
  // Checkpoints happen as the WAL grows (wal_autocheckpoint), not on close.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  int version = 0;
  {
    Statement s(cache_, "PRAGMA user_version");
    if (!s || sqlite3_step(s.get()) != SQLITE_ROW)
      return failed(error);
    version = sqlite3_column_int(s.get(), 0);
  }
  if (!exec("PRAGMA journal_mode = WAL", error) || !exec(synchronous_pragma(), error) ||
      !exec(("PRAGMA mmap_size = " + std::to_string(MMAP_SIZE_BYTES)).c_str(), error) ||
      !exec(("PRAGMA journal_size_limit = " + std::to_string(JOURNAL_SIZE_LIMIT_BYTES))
                .c_str(),
            error))
    return false;
  if (version >= SCHEMA_VERSION)
    return true;
  // A new store, or one of the first version (registrations only): the
  // tables in one transaction, which concurrent openers take in turn.
  return write(error, [&] {
    int now = 0;
    {
      Statement again(cache_, "PRAGMA user_version");
      if (!again || sqlite3_step(again.get()) != SQLITE_ROW)
        return failed(error);
      now = sqlite3_column_int(again.get(), 0);
    }
    // The schema changes below need every statement of this connection reset.
    if (now < 2 && (!exec(SCHEMA, error) || !exec(FILL_DERIVED, error)))
      return false;
    if (now < 3 && !exec(rank_count_schema().c_str(), error))
      return false;
    // Version 4 made the names of valid rows canonical, version 5 those of
    // the rows kept although they would now be refused as well.
    if (now < 5 && !canonicalise(path, error))
      return false;
    // Version 6: the counts by id of long runs of one value.
    if (now < 6 && (!exec("DELETE FROM rank_count WHERE level > 4", error) ||
                    !exec(tie_count_fill_sql().c_str(), error)))
      return false;
    // Version 7: the improvements that the feed of new records lists.
    if (now < 7 && !exec(improvement_schema().c_str(), error))
      return false;
    if (now < 8) {
      bool has_texts = false;
      {
        Statement s(cache_,
                    "SELECT 1 FROM pragma_table_info('best') WHERE name = 'stamp'");
        if (!s)
          return failed(error);
        int step = sqlite3_step(s.get());
        if (step != SQLITE_ROW && step != SQLITE_DONE)
          return failed(error);
        has_texts = step == SQLITE_ROW;
      }
      if (!has_texts &&
          !exec("ALTER TABLE best ADD COLUMN comment BLOB; ALTER TABLE best "
                "ADD COLUMN stamp TEXT;",
                error))
        return false;
      if (!exec(PAGE_COLUMNS, error))
        return false;
    }
    return exec("PRAGMA user_version = 8", error);
  });
}

bool SqliteStore::canonicalise(const std::string &path, std::string &error) {
  std::vector<std::pair<int64_t, std::string>> renamed;
  {
    Statement s(cache_, "SELECT id, name, block FROM registration ORDER BY id");
    if (!s)
      return failed(error);
    int step;
    while ((step = sqlite3_step(s.get())) == SQLITE_ROW) {
      std::string name = s.text(1);
      std::string canonical = canonical_stored_name(
          path.c_str(), sqlite3_column_int64(s.get(), 0), name, s.text(2));
      if (canonical != name)
        renamed.emplace_back(sqlite3_column_int64(s.get(), 0), canonical);
    }
    if (step != SQLITE_DONE)
      return failed(error);
  }
  if (renamed.empty())
    return true;
  for (const auto &row : renamed) {
    Statement s(cache_, "UPDATE registration SET name = ? WHERE id = ?");
    if (s) {
      s.bind_bytes(1, row.second);
      s.bind(2, row.first);
    }
    if (!step_done(s, error))
      return false;
  }
  fprintf(stderr, "%s: %zu registrations' names were put in their canonical form\n",
          path.c_str(), renamed.size());
  // The names and bests again, from the registrations.
  return exec("DELETE FROM player; DELETE FROM best; DELETE FROM rank_count;", error) &&
         exec(FILL_DERIVED, error) && exec(rank_count_fill_sql().c_str(), error) &&
         exec("UPDATE service_state SET changes = changes + 1", error);
}

bool SqliteStore::watch_log(int64_t limit_bytes, LogState &state, std::string &error) {
  state = LogState();
  const std::string wal = std::string(sqlite3_db_filename(db_, "main")) + "-wal";
  struct stat s;
  state.bytes = stat(wal.c_str(), &s) == 0 ? (int64_t)s.st_size : 0;
  if (state.bytes <= limit_bytes)
    return true;
  int in_log = 0, moved = 0;
  int result =
      sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &in_log, &moved);
  if (result == SQLITE_BUSY)
    return true; // another checkpoint is running: look again next time
  if (result != SQLITE_OK)
    return failed(error);
  state.frames_in_log = in_log;
  state.frames_moved = moved;
  if (moved < in_log)
    return true;
  if (!tidy(error))
    return false;
  state.bytes = stat(wal.c_str(), &s) == 0 ? (int64_t)s.st_size : 0;
  return true;
}

bool SqliteStore::backup(const std::string &path, std::string &error) {
  sqlite3 *copy = nullptr;
  if (sqlite3_open_v2(path.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    error = copy ? sqlite3_errmsg(copy) : "out of memory";
    sqlite3_close(copy);
    return false;
  }
  // Every page in one step (-1): one read transaction of the store, so that
  // writes by others in the meantime neither show in the copy nor make it
  // start again, as they would between smaller steps.
  sqlite3_backup *b = sqlite3_backup_init(copy, "main", db_, "main");
  int step = b ? sqlite3_backup_step(b, -1) : SQLITE_ERROR;
  sqlite3_backup_finish(b);
  bool ok = step == SQLITE_DONE;
  if (!ok)
    error = sqlite3_errmsg(copy);
  // The copy's commit was synced (the default, synchronous = FULL); a copy
  // is a store of its own, so it is left in the rollback journal mode
  // rather than with a write-ahead log beside it.
  ok = ok && sqlite3_exec(copy, "PRAGMA journal_mode = DELETE", nullptr, nullptr,
                          nullptr) == SQLITE_OK;
  if (!ok && error.empty())
    error = sqlite3_errmsg(copy);
  sqlite3_close(copy);
  return ok;
}

bool SqliteStore::add_all(std::vector<PendingRegistration> &batch, std::string &error) {
  return write(error, [&] {
    BatchCounts counts;
    RankCountChanges ranks;
    if (!add_each(batch, counts, [&](PendingRegistration &pending, bool &new_name) {
          return add_one(pending, new_name, ranks, error);
        }))
      return false;
    if (counts.added == 0)
      return true;
    if (!apply_rank_counts(ranks, error))
      return false;
    Statement counters(cache_,
                       "UPDATE service_state SET registrations = registrations + ?1, "
                       "names = names + ?2, changes = changes + ?1");
    if (counters) {
      counters.bind(1, counts.added);
      counters.bind(2, counts.new_names);
    }
    return step_done(counters, error);
  });
}

bool SqliteStore::best_value(int slot, const std::string &name, uint32_t &value,
                             int64_t &id, bool &found, std::string &error) {
  Statement s(cache_, "SELECT value, id FROM best WHERE slot = ? AND name = ?");
  if (!s)
    return failed(error);
  s.bind(1, slot);
  s.bind_bytes(2, name);
  int step = sqlite3_step(s.get());
  found = step == SQLITE_ROW;
  if (found) {
    value = (uint32_t)sqlite3_column_int64(s.get(), 0);
    id = sqlite3_column_int64(s.get(), 1);
  }
  return found || step == SQLITE_DONE || failed(error);
}

bool SqliteStore::apply_rank_counts(const RankCountChanges &ranks, std::string &error) {
  auto write = [&](const std::vector<RankCountChange> &rows, RunCounts *after,
                   std::string &e) {
    for (const RankCountChange &row : rows) {
      Statement s(cache_, "INSERT INTO rank_count VALUES (?, ?, ?, ?) ON CONFLICT "
                          "DO UPDATE SET count = count + excluded.count RETURNING count");
      if (!s)
        return failed(e);
      s.bind(1, row.slot);
      s.bind(2, row.level);
      s.bind(3, row.prefix);
      s.bind(4, row.delta);
      if (sqlite3_step(s.get()) != SQLITE_ROW)
        return failed(e);
      if (after && row.level == RANK_LEVELS)
        (*after)[{row.slot, (uint32_t)row.prefix}] = sqlite3_column_int64(s.get(), 0);
      if (sqlite3_step(s.get()) != SQLITE_DONE)
        return failed(e);
    }
    return true;
  };
  static const std::string drop_sql = tie_count_drop_sql(false);
  static const std::string add_sql = tie_count_add_sql(false);
  auto run = [&](const std::string &sql, int slot, uint32_t value, std::string &e) {
    Statement s(cache_, sql.c_str());
    if (s) {
      s.bind(1, slot);
      s.bind(2, value);
    }
    return step_done(s, e);
  };
  auto drop = [&](int slot, uint32_t value, std::string &e) {
    return run(drop_sql, slot, value, e);
  };
  auto refill = [&](int slot, uint32_t value, std::string &e) {
    return drop(slot, value, e) && run(add_sql, slot, value, e);
  };
  return apply_rank_count_changes(ranks, write, refill, drop, error);
}

bool SqliteStore::add_one(PendingRegistration &p, bool &new_name, RankCountChanges &ranks,
                          std::string &error) {
  const Registration &r = *p.registration;
  Statement insert(cache_, "INSERT INTO registration (remote_address, stamp, name, "
                           "comment, record0, record1, record2, details, block) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
                           "ON CONFLICT (block) DO NOTHING RETURNING id");
  if (!insert)
    return failed(error);
  sqlite3_stmt *s = insert.get();
  sqlite3_bind_text(s, 1, p.remote_address.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 2, r.stamp.c_str(), -1, SQLITE_TRANSIENT);
  insert.bind_bytes(3, r.name);
  insert.bind_bytes(4, r.comment);
  for (int slot = 0; slot < RECORD_SLOT_COUNT; slot++)
    insert.bind(5 + slot, r.records[(size_t)slot]);
  insert.bind_bytes(8, r.details.data(), r.details.size());
  insert.bind_bytes(9, r.block.data(), r.block.size());
  int step = sqlite3_step(s);
  if (step != SQLITE_ROW) {
    if (step != SQLITE_DONE)
      return failed(error);
    p.added = false;
    Statement earlier(cache_, "SELECT id FROM registration WHERE block = ?");
    if (!earlier)
      return failed(error);
    earlier.bind_bytes(1, r.block.data(), r.block.size());
    if (sqlite3_step(earlier.get()) != SQLITE_ROW)
      return failed(error);
    p.id = sqlite3_column_int64(earlier.get(), 0);
    return true;
  }
  p.id = sqlite3_column_int64(s, 0);
  p.added = true;
  if (sqlite3_step(s) != SQLITE_DONE)
    return failed(error);

  Statement player(cache_, "INSERT INTO player VALUES (?) ON CONFLICT DO NOTHING");
  int inserted = 0;
  if (player)
    player.bind_bytes(1, r.name);
  if (!step_done(player, error, &inserted))
    return false;
  new_name = inserted > 0;
  unsigned improved = 0;
  for (int slot = 0; slot < RECORD_SLOT_COUNT; slot++) {
    uint32_t value = r.records[(size_t)slot], old_value = 0;
    int64_t old_id = 0;
    bool had = false;
    if (value == 0)
      continue;
    if (!best_value(slot, r.name, old_value, old_id, had, error))
      return false;
    // A later registration takes the place only with a lower value.
    if (had && old_value <= value)
      continue;
    Statement best(cache_, "INSERT OR REPLACE INTO best (slot, name, value, id, "
                           "comment, stamp) VALUES (?, ?, ?, ?, ?, ?)");
    if (best) {
      best.bind(1, slot);
      best.bind_bytes(2, r.name);
      best.bind(3, value);
      best.bind(4, p.id);
      best.bind_bytes(5, r.comment);
      sqlite3_bind_text(best.get(), 6, r.stamp.c_str(), -1, SQLITE_TRANSIENT);
    }
    if (!step_done(best, error))
      return false;
    if (had)
      count_best_value(ranks, slot, old_value, old_id, -1);
    count_best_value(ranks, slot, value, p.id, 1);
    improved |= 1u << slot;
  }
  if (improved == 0)
    return true;
  Statement improvement(cache_, "INSERT INTO improvement VALUES (?, ?)");
  if (improvement) {
    improvement.bind(1, p.id);
    improvement.bind(2, improved);
  }
  return step_done(improvement, error);
}

bool SqliteStore::remove(int64_t id, std::string &error) {
  return write(error, [&] {
    std::string name;
    {
      Statement s(cache_, "DELETE FROM registration WHERE id = ? RETURNING name");
      if (!s)
        return failed(error);
      s.bind(1, id);
      int step = sqlite3_step(s.get());
      if (step == SQLITE_DONE) {
        error = "no registration " + std::to_string(id);
        return false;
      }
      if (step != SQLITE_ROW)
        return failed(error);
      name = s.text(0);
      if (sqlite3_step(s.get()) != SQLITE_DONE)
        return failed(error);
    }
    RankCountChanges ranks;
    for (int slot = 0; slot < RECORD_SLOT_COUNT; slot++) {
      uint32_t value = 0;
      int64_t best_id = 0;
      bool had = false;
      if (!best_value(slot, name, value, best_id, had, error))
        return false;
      if (had)
        count_best_value(ranks, slot, value, best_id, -1);
    }
    Statement unlisted(cache_, "DELETE FROM improvement WHERE id = ?");
    if (unlisted)
      unlisted.bind(1, id);
    if (!step_done(unlisted, error))
      return false;
    Statement forget(cache_, "DELETE FROM best WHERE name = ?");
    if (forget)
      forget.bind_bytes(1, name);
    if (!step_done(forget, error))
      return false;
    for (int slot = 0; slot < RECORD_SLOT_COUNT; slot++) {
      Statement restore(cache_, RESTORE_BEST);
      if (restore) {
        restore.bind(1, slot);
        restore.bind_bytes(2, name);
      }
      if (!step_done(restore, error))
        return false;
      uint32_t value = 0;
      int64_t best_id = 0;
      bool has = false;
      if (!best_value(slot, name, value, best_id, has, error))
        return false;
      if (has)
        count_best_value(ranks, slot, value, best_id, 1);
    }
    if (!apply_rank_counts(ranks, error))
      return false;
    // The name goes when its last registration does.
    Statement gone(cache_, "DELETE FROM player WHERE name = ?1 AND NOT EXISTS "
                           "(SELECT 1 FROM registration WHERE name = ?1)");
    int name_gone = 0;
    if (gone)
      gone.bind_bytes(1, name);
    if (!step_done(gone, error, &name_gone))
      return false;
    Statement counters(cache_,
                       "UPDATE service_state SET registrations = registrations - 1, "
                       "names = names - ?, changes = changes + 1");
    if (counters)
      counters.bind(1, name_gone);
    return step_done(counters, error);
  });
}

bool SqliteStore::totals(StoreTotals &t, std::string &error) {
  Statement s(cache_, "SELECT registrations, names, changes FROM service_state");
  if (!s || sqlite3_step(s.get()) != SQLITE_ROW)
    return failed(error);
  t.registrations = sqlite3_column_int64(s.get(), 0);
  t.names = sqlite3_column_int64(s.get(), 1);
  t.changes = sqlite3_column_int64(s.get(), 2);
  return true;
}

bool SqliteStore::rank_of(int slot, uint32_t value, int64_t &rank, std::string &error) {
  int64_t ahead = 0;
  auto range_sum = [&](int level, int64_t low, int64_t high, int64_t &sum,
                       std::string &e) {
    Statement s(cache_, "SELECT coalesce(sum(count), 0) FROM rank_count WHERE slot = ? "
                        "AND level = ? AND prefix >= ? AND prefix < ?");
    if (!s)
      return failed(e);
    s.bind(1, slot);
    s.bind(2, level);
    s.bind(3, low);
    s.bind(4, high);
    if (sqlite3_step(s.get()) != SQLITE_ROW)
      return failed(e);
    sum = sqlite3_column_int64(s.get(), 0);
    return true;
  };
  if (!count_ahead(value, range_sum, ahead, error))
    return false;
  rank = ahead + 1;
  return true;
}

bool SqliteStore::ranking(int slot, int64_t offset, int limit,
                          std::vector<RankedEntry> &entries, std::string &error) {
  entries.clear();
  auto children = [&](int level, int64_t parent, RankCountRows &rows, std::string &e) {
    rows.clear();
    Statement s(cache_, "SELECT prefix, count FROM rank_count WHERE slot = ? AND "
                        "level = ? AND prefix >= ? AND prefix < ? ORDER BY prefix");
    if (!s)
      return failed(e);
    s.bind(1, slot);
    s.bind(2, level);
    s.bind(3, parent * RANK_DIGITS);
    s.bind(4, (parent + 1) * RANK_DIGITS);
    int step;
    while ((step = sqlite3_step(s.get())) == SQLITE_ROW)
      rows.emplace_back(sqlite3_column_int64(s.get(), 0),
                        sqlite3_column_int64(s.get(), 1));
    return step == SQLITE_DONE || failed(e);
  };
  uint32_t value = 0;
  int64_t ahead = 0, within = 0, from_id = 0;
  bool found = false;
  if (!locate_position(offset, children, value, ahead, within, from_id, found, error))
    return false;
  if (!found)
    return true; // past the end
  // The first entry: among the names with that value and an id from
  // from_id on, the within-th by id.
  int64_t first_id = 0;
  {
    Statement s(cache_, "SELECT id FROM best WHERE slot = ? AND value = ? AND id >= ? "
                        "ORDER BY id LIMIT 1 OFFSET ?");
    if (!s)
      return failed(error);
    s.bind(1, slot);
    s.bind(2, value);
    s.bind(3, from_id);
    s.bind(4, within);
    int step = sqlite3_step(s.get());
    if (step == SQLITE_DONE)
      return true; // the counts and the table disagree: nothing to show
    if (step != SQLITE_ROW)
      return failed(error);
    first_id = sqlite3_column_int64(s.get(), 0);
  }
  Statement s(cache_, "SELECT id, name, comment, stamp, value FROM best WHERE slot = ? "
                      "AND (value, id) >= (?, ?) ORDER BY value, id LIMIT ?");
  if (!s)
    return failed(error);
  s.bind(1, slot);
  s.bind(2, value);
  s.bind(3, first_id);
  s.bind(4, limit);
  int step;
  while ((step = sqlite3_step(s.get())) == SQLITE_ROW)
    add_ranked_entry(s, ahead, offset, entries);
  return step == SQLITE_DONE || failed(error);
}

bool SqliteStore::standing(const std::string &name, NameStanding &out,
                           std::string &error) {
  out = NameStanding();
  for (int slot = 0; slot < RECORD_SLOT_COUNT; slot++) {
    Statement s(cache_,
                "SELECT id, comment, stamp, value FROM best WHERE slot = ? AND name = ?");
    if (!s)
      return failed(error);
    s.bind(1, slot);
    s.bind_bytes(2, name);
    int step = sqlite3_step(s.get());
    if (step == SQLITE_DONE)
      continue;
    if (step != SQLITE_ROW)
      return failed(error);
    RankedEntry &e = out.entries[slot];
    e.id = sqlite3_column_int64(s.get(), 0);
    e.name = name;
    e.comment = s.text(1);
    e.stamp = s.text(2);
    e.value = (uint32_t)sqlite3_column_int64(s.get(), 3);
    if (!rank_of(slot, e.value, e.rank, error))
      return false;
    out.found[slot] = true;
  }
  return true;
}

bool SqliteStore::latest(int64_t limit, std::vector<StoredRegistration> &rows,
                         std::string &error) {
  Statement s(cache_, "SELECT id, received_at, remote_address, block FROM registration "
                      "ORDER BY id DESC LIMIT ?");
  if (!s)
    return failed(error);
  s.bind(1, limit);
  rows.clear();
  int step;
  while ((step = sqlite3_step(s.get())) == SQLITE_ROW)
    add_stored_registration(s, rows);
  return step == SQLITE_DONE || failed(error);
}

bool SqliteStore::registrations_of(const std::string &name, int64_t limit,
                                   std::vector<PlayerRegistration> &rows, int64_t &count,
                                   std::string &error) {
  rows.clear();
  {
    // Both read the index on name alone, whose entries end with the id.
    Statement s(cache_, "SELECT count(*) FROM registration WHERE name = ?");
    if (!s)
      return failed(error);
    s.bind_bytes(1, name);
    if (sqlite3_step(s.get()) != SQLITE_ROW)
      return failed(error);
    count = sqlite3_column_int64(s.get(), 0);
  }
  Statement s(cache_, "SELECT id, received_at, stamp, comment, record0, record1, record2 "
                      "FROM registration WHERE name = ? ORDER BY id DESC LIMIT ?");
  if (!s)
    return failed(error);
  s.bind_bytes(1, name);
  s.bind(2, limit);
  int step;
  while ((step = sqlite3_step(s.get())) == SQLITE_ROW)
    add_player_registration(s, rows);
  return step == SQLITE_DONE || failed(error);
}

bool SqliteStore::ranked_names(int slot, int64_t &names, std::string &error) {
  Statement s(cache_, "SELECT coalesce(sum(count), 0) FROM rank_count WHERE slot = ? "
                      "AND level = 1");
  if (!s)
    return failed(error);
  s.bind(1, slot);
  if (sqlite3_step(s.get()) != SQLITE_ROW)
    return failed(error);
  names = sqlite3_column_int64(s.get(), 0);
  return true;
}

bool SqliteStore::improvements(int limit, std::vector<RecordImprovement> &rows,
                               std::string &error) {
  rows.clear();
  Statement s(cache_,
              "SELECT i.id, r.received_at, r.name, r.comment, r.stamp, r.record0, "
              "r.record1, r.record2, i.improved FROM improvement i JOIN "
              "registration r ON r.id = i.id ORDER BY i.id DESC LIMIT ?");
  if (!s)
    return failed(error);
  s.bind(1, limit);
  int step;
  while ((step = sqlite3_step(s.get())) == SQLITE_ROW)
    add_record_improvement(s, rows);
  return step == SQLITE_DONE || failed(error);
}

bool SqliteStore::feed_key(std::string &key, std::string &error) {
  Statement s(cache_, "SELECT key FROM feed");
  if (!s)
    return failed(error);
  int step = sqlite3_step(s.get());
  if (step != SQLITE_ROW)
    return step == SQLITE_DONE ? (error = "the feed has no key", false) : failed(error);
  key = s.text(0);
  return true;
}

} // namespace

std::unique_ptr<RegistrationStore> open_sqlite_store(const std::string &path,
                                                     std::string &error) {
  std::unique_ptr<SqliteStore> store(new SqliteStore);
  if (!store->open(path, error)) {
    error = path + ": " + error;
    return nullptr;
  }
  return store;
}

// The PostgreSQL store of registrations, through libpq: the same tables as
// the SQLite store (sqlite_store.cpp), with BYTEA for the player's bytes, an
// identity column for the ids, and the columns a ranking page shows kept in
// the best table too (PAGE_COLUMNS). Any number of front ends may use one
// database at once: every change is one transaction, the best table is
// updated with INSERT ... ON CONFLICT, and a new name is counted only by the
// transaction whose INSERT into player took.
//
// A lost connection is opened again once, at the start of the next call.
#include "registration_store.h"
#include "store_rows.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char SCHEMA[] = R"(
SELECT pg_advisory_xact_lock(7242016);
CREATE TABLE IF NOT EXISTS registration (
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  received_at TIMESTAMP(0) NOT NULL DEFAULT (now() AT TIME ZONE 'UTC'),
  remote_address TEXT NOT NULL DEFAULT '',
  stamp TEXT NOT NULL,
  name BYTEA NOT NULL,
  comment BYTEA NOT NULL,
  record0 BIGINT NOT NULL,
  record1 BIGINT NOT NULL,
  record2 BIGINT NOT NULL,
  details BYTEA NOT NULL,
  block BYTEA NOT NULL UNIQUE
);
CREATE INDEX IF NOT EXISTS registration_name ON registration (name);
CREATE TABLE IF NOT EXISTS player (name BYTEA PRIMARY KEY);
CREATE TABLE IF NOT EXISTS best (
  slot SMALLINT NOT NULL,
  name BYTEA NOT NULL,
  value BIGINT NOT NULL,
  id BIGINT NOT NULL,
  comment BYTEA,
  stamp TEXT,
  PRIMARY KEY (slot, name)
);
CREATE TABLE IF NOT EXISTS service_state (
  singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
  registrations BIGINT NOT NULL,
  names BIGINT NOT NULL,
  changes BIGINT NOT NULL
);
INSERT INTO service_state VALUES (1, 0, 0, 0) ON CONFLICT DO NOTHING;
DO $$ BEGIN
  IF NOT EXISTS (SELECT 1 FROM information_schema.columns WHERE table_schema =
      current_schema() AND table_name = 'service_state' AND column_name =
      'canonical_names') THEN
    ALTER TABLE service_state ADD COLUMN canonical_names BOOLEAN NOT NULL DEFAULT false;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM information_schema.columns WHERE table_schema =
      current_schema() AND table_name = 'service_state' AND column_name =
      'tie_counts') THEN
    ALTER TABLE service_state ADD COLUMN tie_counts BOOLEAN NOT NULL DEFAULT false;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM information_schema.columns WHERE table_schema =
      current_schema() AND table_name = 'service_state' AND column_name =
      'canonical_kept_names') THEN
    ALTER TABLE service_state ADD COLUMN canonical_kept_names BOOLEAN NOT NULL
      DEFAULT false;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM information_schema.columns WHERE table_schema =
      current_schema() AND table_name = 'best' AND column_name = 'stamp') THEN
    ALTER TABLE best ADD COLUMN comment BYTEA, ADD COLUMN stamp TEXT;
  END IF;
END $$;
CREATE TABLE IF NOT EXISTS rank_count (
  slot SMALLINT NOT NULL,
  level SMALLINT NOT NULL,
  prefix BIGINT NOT NULL,
  count BIGINT NOT NULL,
  PRIMARY KEY (slot, level, prefix) INCLUDE (count)
);
-- The counts are read from the key's index alone (an index-only scan): the
-- rows under one parent prefix are adjacent there, but anywhere in the
-- table. A store made before has its key made again with them.
DO $$ BEGIN
  IF EXISTS (SELECT 1 FROM pg_index WHERE indexrelid = 'rank_count_pkey'::regclass
      AND indnatts = indnkeyatts) THEN
    ALTER TABLE rank_count DROP CONSTRAINT rank_count_pkey,
      ADD PRIMARY KEY (slot, level, prefix) INCLUDE (count);
  END IF;
END $$;
)";

// The feed of new records: the improvements, filled from the registrations
// when the table is made (after names were made canonical), and the feed's
// key. The player's page reads a name's newest registrations from the
// index on (name, id).
std::string feed_schema() {
  return "CREATE INDEX IF NOT EXISTS registration_name_id ON registration (name, id);\n"
         "CREATE TABLE IF NOT EXISTS feed (singleton INTEGER PRIMARY KEY CHECK "
         "(singleton = 1), key TEXT NOT NULL);\n"
         "INSERT INTO feed VALUES (1, '" +
         new_feed_key() +
         "') ON CONFLICT DO NOTHING;\n"
         "DO $$ BEGIN\n"
         "  IF to_regclass('improvement') IS NULL THEN\n"
         "    CREATE TABLE improvement (id BIGINT PRIMARY KEY, improved SMALLINT NOT "
         "NULL);\n    " +
         improvement_fill_sql() + ";\n  END IF;\nEND $$;\n";
}

// A ranking page shows, for each best row, its registration's name, comment
// and stamp. They are kept in the best row and in the index of the ranking
// order, so that a page's rows are read from a few adjacent index pages
// (an index-only scan) instead of one registration row from anywhere in
// the table per entry, which costs more the more names there are.
// Every write of a best row copies them; a row written without them (a
// store of an earlier version, or rows put in by hand) has a NULL stamp and
// is filled when the store is opened, before the index is made.
constexpr const char PAGE_COLUMNS[] = R"(
CREATE INDEX IF NOT EXISTS best_unfilled ON best (id) WHERE stamp IS NULL;
UPDATE best SET comment = r.comment, stamp = r.stamp FROM registration r
  WHERE best.stamp IS NULL AND r.id = best.id;
DROP INDEX IF EXISTS best_order;
CREATE INDEX IF NOT EXISTS best_page ON best (slot, value, id)
  INCLUDE (name, comment, stamp);
)";

// The names and bests from the registrations, after names were made
// canonical in a store of an earlier version.
constexpr const char REBUILD_DERIVED[] = R"(
DELETE FROM player;
DELETE FROM best;
DELETE FROM rank_count;
INSERT INTO player SELECT DISTINCT name FROM registration;
INSERT INTO best SELECT 0, name, record0, id, comment, stamp FROM (SELECT name,
  record0, id, comment, stamp,
  row_number() OVER (PARTITION BY name ORDER BY record0, id) AS place
  FROM registration WHERE record0 > 0) AS r WHERE place = 1;
INSERT INTO best SELECT 1, name, record1, id, comment, stamp FROM (SELECT name,
  record1, id, comment, stamp,
  row_number() OVER (PARTITION BY name ORDER BY record1, id) AS place
  FROM registration WHERE record1 > 0) AS r WHERE place = 1;
INSERT INTO best SELECT 2, name, record2, id, comment, stamp FROM (SELECT name,
  record2, id, comment, stamp,
  row_number() OVER (PARTITION BY name ORDER BY record2, id) AS place
  FROM registration WHERE record2 > 0) AS r WHERE place = 1;
UPDATE service_state SET names = (SELECT count(*) FROM player), changes = changes + 1;
)";

constexpr const char RESTORE_BEST[] =
    "INSERT INTO best SELECT $1::smallint, name, value, id, comment, stamp FROM ("
    "SELECT name, CASE $1::smallint WHEN 0 THEN record0 WHEN 1 THEN record1 "
    "ELSE record2 END AS value, id, comment, stamp FROM registration "
    "WHERE name = $2) AS r "
    "WHERE value > 0 ORDER BY value, id LIMIT 1";

// A batch's statements, prepared once per connection and sent in pipeline
// mode (PostgresStore::add_batch).
// One registration's row, unless its block is stored already: its id, and
// whether it was added.
constexpr const char ADD_REGISTRATION[] = "zq_add_registration";
constexpr const char ADD_REGISTRATION_SQL[] =
    "WITH added AS (INSERT INTO registration (remote_address, stamp, name, comment, "
    "record0, record1, record2, details, block) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, "
    "$9) ON CONFLICT (block) DO NOTHING RETURNING id) SELECT id, true FROM added UNION "
    "ALL SELECT id, false FROM registration WHERE block = $9 AND NOT EXISTS (SELECT 1 "
    "FROM added)";
// The name's player row, locked until the commit: the writers of one name
// take turns, so its best rows and their counts are read and changed by one
// transaction at a time. Whether the name is new.
constexpr const char ADD_PLAYER[] = "zq_add_player";
constexpr const char ADD_PLAYER_SQL[] =
    "INSERT INTO player VALUES ($1) ON CONFLICT (name) DO UPDATE SET name = "
    "excluded.name RETURNING xmax = 0";
// The name's best of one record before (the statement's snapshot, which the
// player row's lock keeps current) and whether the registration of block $4
// takes its place. Ids come from concurrent transactions, so a tie goes to
// the lower id. A block stored before is its name's best already or worse,
// so it takes nothing.
constexpr const char ADD_BEST[] = "zq_add_best";
constexpr const char ADD_BEST_SQL[] =
    "WITH old AS (SELECT value, id FROM best WHERE slot = $1 AND name = $2), "
    "taken AS (INSERT INTO best SELECT $1::smallint, $2::bytea, $3::bigint, id, "
    "comment, stamp FROM registration WHERE block = $4 ON CONFLICT (slot, name) DO "
    "UPDATE SET value = excluded.value, id = excluded.id, comment = excluded.comment, "
    "stamp = excluded.stamp WHERE excluded.value < best.value OR "
    "(excluded.value = best.value AND excluded.id < best.id) RETURNING 1) SELECT "
    "(SELECT value FROM old), (SELECT count(*) FROM taken), (SELECT id FROM old)";
// Registrations sent before their results are read: few enough that the
// results fit in the socket's buffers while the statements are still
// being sent.
constexpr size_t PIPELINE_REGISTRATIONS = 64;

// A query result that clears itself.
class Result {
public:
  explicit Result(PGresult *r) : r_(r) {}
  ~Result() { PQclear(r_); }
  Result(const Result &) = delete;
  Result &operator=(const Result &) = delete;
  PGresult *get() const { return r_; }
  bool ok() const {
    ExecStatusType s = PQresultStatus(r_);
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
  }
  int rows() const { return PQntuples(r_); }
  int64_t number(int row, int column) const {
    return strtoll(PQgetvalue(r_, row, column), nullptr, 10);
  }
  std::string text(int row, int column) const {
    return std::string(PQgetvalue(r_, row, column), (size_t)PQgetlength(r_, row, column));
  }
  // A BYTEA column, which arrives in the text format as "\x" and hex digits.
  std::string bytes(int row, int column) const {
    size_t length = 0;
    unsigned char *b =
        PQunescapeBytea((const unsigned char *)PQgetvalue(r_, row, column), &length);
    std::string out(b ? (const char *)b : "", b ? length : 0);
    PQfreemem(b);
    return out;
  }
  int changed() const { return atoi(PQcmdTuples(r_)); }

private:
  PGresult *r_;
};

// One row of a result, as the shared row fillers read it.
struct ResultRow {
  const Result &r;
  int row;
  int64_t number(int column) const { return r.number(row, column); }
  std::string text(int column) const { return r.text(row, column); }
  std::string bytes(int column) const { return r.bytes(row, column); }
};

// Parameters for PQexecParams: numbers as text, bytes as binary.
class Parameters {
public:
  Parameters &number(int64_t n) {
    values_.push_back(std::to_string(n));
    binary_.push_back(0);
    return *this;
  }
  Parameters &text(const std::string &t) {
    values_.push_back(t);
    binary_.push_back(0);
    return *this;
  }
  Parameters &bytes(const void *data, size_t size) {
    values_.emplace_back((const char *)data, size);
    binary_.push_back(1);
    return *this;
  }
  Parameters &bytes(const std::string &b) { return bytes(b.data(), b.size()); }
  PGresult *run(PGconn *c, const char *sql) const {
    std::vector<const char *> v;
    std::vector<int> lengths;
    for (const std::string &s : values_) {
      v.push_back(s.data());
      lengths.push_back((int)s.size());
    }
    return PQexecParams(c, sql, (int)v.size(), nullptr, v.data(), lengths.data(),
                        binary_.data(), 0);
  }
  // Sends the prepared statement name without waiting for its result (in
  // pipeline mode); false when it could not be sent.
  bool send(PGconn *c, const char *name) const {
    std::vector<const char *> v;
    std::vector<int> lengths;
    for (const std::string &s : values_) {
      v.push_back(s.data());
      lengths.push_back((int)s.size());
    }
    return PQsendQueryPrepared(c, name, (int)v.size(), v.data(), lengths.data(),
                               binary_.data(), 0) == 1;
  }

private:
  std::vector<std::string> values_;
  std::vector<int> binary_;
};

class PostgresStore : public RegistrationStore {
public:
  ~PostgresStore() override { PQfinish(c_); }
  const char *kind() const override { return "postgresql"; }
  bool backup(const std::string &, std::string &error) override {
    error = std::string("a PostgreSQL store is copied with pg_dump, not here: ") +
            POSTGRES_BACKUP_COMMAND;
    return false;
  }
  bool open(const std::string &conninfo, StoreUse use, std::string &error);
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

  bool begin_read(std::string &error) override {
    reading_ = connected(error) &&
               exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", error);
    return reading_;
  }
  void end_read() override {
    std::string ignored;
    exec("COMMIT", ignored);
    reading_ = false;
  }

  // Rows and index entries that this transaction read from the store's
  // tables and indexes (the server's per-transaction statistics).
  bool work_done(int64_t &work, std::string &error) override {
    Result r(PQexec(c_, "SELECT coalesce(sum(pg_stat_get_xact_tuples_returned(oid) + "
                        "pg_stat_get_xact_tuples_fetched(oid)), 0) FROM pg_class WHERE "
                        "relnamespace = current_schema()::regnamespace"));
    if (!check(r, error))
      return false;
    work = r.number(0, 0);
    return true;
  }

private:
  bool failed(std::string &error) {
    error = PQerrorMessage(c_);
    while (!error.empty() && (error.back() == '\n' || error.back() == ' '))
      error.pop_back();
    return false;
  }
  bool check(const Result &r, std::string &error) { return r.ok() || failed(error); }
  bool exec(const char *sql, std::string &error) {
    return check(Result(PQexec(c_, sql)), error);
  }
  // Opens the connection again when it was lost (not inside a transaction).
  bool connected(std::string &error) {
    if (reading_ || PQstatus(c_) == CONNECTION_OK)
      return true;
    PQreset(c_);
    prepared_ = false;
    if (PQstatus(c_) != CONNECTION_OK)
      return failed(error);
    return !read_only_ || limit_statements(error);
  }
  // A reading connection's statements end after READ_TIME_LIMIT_MS, so that
  // no page holds a worker for long.
  bool limit_statements(std::string &error) {
    std::string set = "SET statement_timeout = " + std::to_string(READ_TIME_LIMIT_MS);
    return exec(set.c_str(), error);
  }
  template <typename Change> bool write(std::string &error, Change change) {
    if (!connected(error) || !exec("BEGIN", error))
      return false;
    if (!change()) {
      std::string ignored;
      exec("ROLLBACK", ignored);
      return false;
    }
    return exec("COMMIT", error);
  }
  // Names in their canonical form (a store made before they were).
  bool canonicalise(std::string &error);
  bool count_ties(std::string &error);
  // Registrations first to end of batch, their statements sent in one
  // round trip; false when one failed.
  bool add_batch(std::vector<PendingRegistration> &batch, size_t first, size_t end,
                 BatchCounts &counts, RankCountChanges &ranks, std::string &error);
  bool prepare(std::string &error);
  // A name's best (value, id) of slot; false in *found when it has none.
  bool best_of(int slot, const std::string &name, uint32_t &value, int64_t &id,
               bool &found, std::string &error);
  bool apply_rank_counts(const RankCountChanges &ranks, std::string &error);

  PGconn *c_ = nullptr;
  bool prepared_ = false; // the batch's statements, on this connection
  bool reading_ = false;
  bool read_only_ = false;
};

bool PostgresStore::open(const std::string &conninfo, StoreUse use, std::string &error) {
  c_ = PQconnectdb(conninfo.c_str());
  if (PQstatus(c_) != CONNECTION_OK)
    return failed(error);
  // Notices (such as "relation already exists, skipping") are not errors.
  PQsetNoticeProcessor(
      c_, [](void *, const char *) {}, nullptr);
  read_only_ = use == StoreUse::READ_ONLY;
  if (read_only_)
    return limit_statements(error);
  return write(error, [&] {
    return exec(SCHEMA, error) && exec(rank_count_fill_sql().c_str(), error) &&
           canonicalise(error) && count_ties(error) &&
           exec(feed_schema().c_str(), error) && exec(PAGE_COLUMNS, error);
  });
}

// The counts by id of long runs of one value, once (a store made before
// they were kept, or whose counts were made again).
bool PostgresStore::count_ties(std::string &error) {
  Result done(PQexec(c_, "SELECT tie_counts FROM service_state"));
  if (!check(done, error))
    return false;
  if (done.rows() == 1 && done.text(0, 0) == "t")
    return true;
  return exec("DELETE FROM rank_count WHERE level > 4", error) &&
         exec(tie_count_fill_sql().c_str(), error) &&
         exec("UPDATE service_state SET tie_counts = true", error);
}

bool PostgresStore::canonicalise(std::string &error) {
  // canonical_names: the valid rows' names are canonical; canonical_kept_names:
  // those of the rows kept although they would now be refused as well.
  Result done(
      PQexec(c_, "SELECT canonical_names AND canonical_kept_names FROM service_state"));
  if (!check(done, error))
    return false;
  if (done.rows() == 1 && done.text(0, 0) == "t")
    return true;
  // The store is named by its database, never by the whole connection
  // string (it may hold a password).
  std::string store = "database " + std::string(PQdb(c_) ? PQdb(c_) : "?");
  Result rows(PQexec(c_, "SELECT id, name, block FROM registration ORDER BY id"));
  if (!check(rows, error))
    return false;
  int renamed = 0;
  for (int row = 0; row < rows.rows(); row++) {
    std::string name = rows.bytes(row, 1);
    std::string canonical = canonical_stored_name(store.c_str(), rows.number(row, 0),
                                                  name, rows.bytes(row, 2));
    if (canonical == name)
      continue;
    if (!check(Result(Parameters()
                          .bytes(canonical)
                          .number(rows.number(row, 0))
                          .run(c_, "UPDATE registration SET name = $1 WHERE id = $2")),
               error))
      return false;
    renamed++;
  }
  if (renamed > 0) {
    fprintf(stderr, "%s: %d registrations' names were put in their canonical form\n",
            store.c_str(), renamed);
    if (!exec(REBUILD_DERIVED, error) || !exec(rank_count_fill_sql().c_str(), error) ||
        !exec("UPDATE service_state SET tie_counts = false", error))
      return false;
  }
  return exec(
      "UPDATE service_state SET canonical_names = true, canonical_kept_names = true",
      error);
}

bool PostgresStore::add_all(std::vector<PendingRegistration> &batch, std::string &error) {
  return write(error, [&] {
    BatchCounts counts;
    RankCountChanges ranks;
    for (size_t first = 0; first < batch.size(); first += PIPELINE_REGISTRATIONS)
      if (!add_batch(batch, first, std::min(batch.size(), first + PIPELINE_REGISTRATIONS),
                     counts, ranks, error))
        return false;
    if (counts.added == 0)
      return true;
    if (!apply_rank_counts(ranks, error))
      return false;
    return check(
        Result(Parameters()
                   .number(counts.added)
                   .number(counts.new_names)
                   .run(c_,
                        "UPDATE service_state SET registrations = registrations + $1, "
                        "names = names + $2, changes = changes + $1")),
        error);
  });
}

bool PostgresStore::best_of(int slot, const std::string &name, uint32_t &value,
                            int64_t &id, bool &found, std::string &error) {
  Result r(Parameters().number(slot).bytes(name).run(
      c_, "SELECT value, id FROM best WHERE slot = $1 AND name = $2"));
  if (!check(r, error))
    return false;
  found = r.rows() == 1;
  if (found) {
    value = (uint32_t)r.number(0, 0);
    id = r.number(0, 1);
  }
  return true;
}

bool PostgresStore::apply_rank_counts(const RankCountChanges &ranks, std::string &error) {
  // All rows of a step in one statement, as arrays; the rows are taken in
  // key order (the arrays' order).
  auto write = [&](const std::vector<RankCountChange> &rows, RunCounts *after,
                   std::string &e) {
    std::string slots, levels, prefixes, deltas;
    for (const RankCountChange &row : rows) {
      const char *comma = slots.empty() ? "" : ",";
      slots += comma + std::to_string(row.slot);
      levels += comma + std::to_string(row.level);
      prefixes += comma + std::to_string(row.prefix);
      deltas += comma + std::to_string(row.delta);
    }
    Result r(Parameters()
                 .text("{" + slots + "}")
                 .text("{" + levels + "}")
                 .text("{" + prefixes + "}")
                 .text("{" + deltas + "}")
                 .run(c_, "INSERT INTO rank_count SELECT slot, level, prefix, count FROM "
                          "unnest($1::smallint[], "
                          "$2::smallint[], $3::bigint[], $4::bigint[]) WITH "
                          "ORDINALITY AS c (slot, level, prefix, count, place) "
                          "ORDER BY place ON CONFLICT (slot, level, prefix) DO "
                          "UPDATE SET count = rank_count.count + excluded.count "
                          "RETURNING slot, level, prefix, count"));
    if (!check(r, e))
      return false;
    for (int row = 0; after && row < r.rows(); row++)
      if (r.number(row, 1) == RANK_LEVELS)
        (*after)[{(int)r.number(row, 0), (uint32_t)r.number(row, 2)}] = r.number(row, 3);
    return true;
  };
  static const std::string drop_sql = tie_count_drop_sql(true);
  static const std::string add_sql = tie_count_add_sql(true);
  auto drop = [&](int slot, uint32_t value, std::string &e) {
    return check(
        Result(Parameters().number(slot).number(value).run(c_, drop_sql.c_str())), e);
  };
  auto refill = [&](int slot, uint32_t value, std::string &e) {
    return drop(slot, value, e) &&
           check(Result(Parameters().number(slot).number(value).run(c_, add_sql.c_str())),
                 e);
  };
  return apply_rank_count_changes(ranks, write, refill, drop, error);
}

bool PostgresStore::prepare(std::string &error) {
  if (prepared_)
    return true;
  const char *const statements[][2] = {{ADD_REGISTRATION, ADD_REGISTRATION_SQL},
                                       {ADD_PLAYER, ADD_PLAYER_SQL},
                                       {ADD_BEST, ADD_BEST_SQL}};
  for (const auto &statement : statements)
    if (!check(Result(PQprepare(c_, statement[0], statement[1], 0, nullptr)), error))
      return false;
  prepared_ = true;
  return true;
}

bool PostgresStore::add_batch(std::vector<PendingRegistration> &batch, size_t first,
                              size_t end, BatchCounts &counts, RankCountChanges &ranks,
                              std::string &error) {
  if (!prepare(error))
    return false;
  // Every statement is sent before any result is read (pipeline mode): one
  // round trip instead of one a statement. The server runs them in order,
  // each with its own snapshot, as if they were sent one by one.
  if (PQenterPipelineMode(c_) != 1)
    return failed(error);
  int sent = 0;
  bool ok = true;
  for (size_t i = first; ok && i < end; i++) {
    const Registration &r = *batch[i].registration;
    Parameters p;
    p.text(batch[i].remote_address).text(r.stamp).bytes(r.name).bytes(r.comment);
    for (int slot = 0; slot < RECORD_SLOT_COUNT; slot++)
      p.number(r.records[(size_t)slot]);
    p.bytes(r.details.data(), r.details.size()).bytes(r.block.data(), r.block.size());
    ok = p.send(c_, ADD_REGISTRATION) && Parameters().bytes(r.name).send(c_, ADD_PLAYER);
    sent += 2;
    for (int slot = 0; ok && slot < RECORD_SLOT_COUNT; slot++) {
      if (r.records[(size_t)slot] == 0)
        continue;
      ok = Parameters()
               .number(slot)
               .bytes(r.name)
               .number(r.records[(size_t)slot])
               .bytes(r.block.data(), r.block.size())
               .send(c_, ADD_BEST);
      sent++;
    }
  }
  ok = ok && PQpipelineSync(c_) == 1;
  if (!ok)
    return failed(error); // the connection is given up (the writer opens another)
  // Each statement's result, then the end of the pipeline. A statement that
  // failed makes the rest of them fail too (aborted); the first error is told.
  std::vector<PGresult *> results;
  for (int n = 0; n < sent; n++) {
    PGresult *r = PQgetResult(c_);
    if (!r) {
      ok = ok && failed(error);
      break;
    }
    results.push_back(r);
    if (ok && PQresultStatus(r) != PGRES_TUPLES_OK) {
      error = PQresultErrorMessage(r);
      while (!error.empty() && (error.back() == '\n' || error.back() == ' '))
        error.pop_back();
      ok = false;
    }
    while (PGresult *more = PQgetResult(c_)) // the NULL that ends this one's results
      PQclear(more);
  }
  if (PQstatus(c_) == CONNECTION_OK) {
    // Up to the synchronisation point, whatever came before.
    while (PGresult *r = PQgetResult(c_)) {
      bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
      PQclear(r);
      if (sync)
        break;
    }
    PQexitPipelineMode(c_);
  }
  size_t next = 0;
  std::vector<PendingRegistration *> to_find;
  // (id, a bit per record whose best it improved)
  std::vector<std::pair<int64_t, unsigned>> improvements;
  for (size_t i = first; ok && i < end; i++) {
    PendingRegistration &pending = batch[i];
    const Registration &r = *pending.registration;
    Result added(results[next++]);
    Result player(results[next++]);
    if (added.rows() == 1) {
      pending.id = added.number(0, 0);
      pending.added = added.text(0, 1) == "t";
    } else {
      // Stored meanwhile by a transaction that had not ended when this
      // statement began: found afterwards.
      pending.added = false;
      to_find.push_back(&pending);
    }
    bool new_name = pending.added && player.rows() == 1 && player.text(0, 0) == "t";
    unsigned improved = 0;
    for (int slot = 0; slot < RECORD_SLOT_COUNT; slot++) {
      const uint32_t value = r.records[(size_t)slot];
      if (value == 0)
        continue;
      Result best(results[next++]);
      if (!pending.added || best.rows() != 1 || best.number(0, 1) == 0)
        continue;
      // The same value with an earlier id moves only within its run's counts,
      // and improves nothing.
      const bool had = PQgetisnull(best.get(), 0, 0) == 0;
      if (had)
        count_best_value(ranks, slot, (uint32_t)best.number(0, 0), best.number(0, 2), -1);
      count_best_value(ranks, slot, value, pending.id, 1);
      if (!had || value < (uint32_t)best.number(0, 0))
        improved |= 1u << slot;
    }
    if (improved != 0)
      improvements.emplace_back(pending.id, improved);
    counts.added += pending.added;
    counts.new_names += new_name;
  }
  for (size_t n = next; n < results.size(); n++)
    PQclear(results[n]);
  for (size_t n = 0; ok && n < to_find.size(); n++) {
    const Registration &r = *to_find[n]->registration;
    Result earlier(Parameters()
                       .bytes(r.block.data(), r.block.size())
                       .run(c_, "SELECT id FROM registration WHERE block = $1"));
    if (!check(earlier, error))
      return false;
    if (earlier.rows() != 1) {
      error = "a repeated block is not in the store";
      return false;
    }
    to_find[n]->id = earlier.number(0, 0);
  }
  if (!ok || improvements.empty())
    return ok;
  // The registrations that improved a name's best, for the feed of new
  // records: one statement for the batch (the values are numbers).
  std::string sql = "INSERT INTO improvement VALUES ";
  for (size_t n = 0; n < improvements.size(); n++)
    sql += (n ? ", (" : "(") + std::to_string(improvements[n].first) + ", " +
           std::to_string(improvements[n].second) + ")";
  return exec(sql.c_str(), error);
}

bool PostgresStore::remove(int64_t id, std::string &error) {
  return write(error, [&] {
    Result gone_row(Parameters().number(id).run(
        c_, "DELETE FROM registration WHERE id = $1 RETURNING name"));
    if (!check(gone_row, error))
      return false;
    if (gone_row.rows() == 0) {
      error = "no registration " + std::to_string(id);
      return false;
    }
    std::string name = gone_row.bytes(0, 0);
    if (!check(Result(Parameters().bytes(name).run(
                   c_, "SELECT 1 FROM player WHERE name = $1 FOR UPDATE")),
               error))
      return false;
    RankCountChanges ranks;
    uint32_t value = 0;
    int64_t best_id = 0;
    bool has = false;
    for (int slot = 0; slot < RECORD_SLOT_COUNT; slot++) {
      if (!best_of(slot, name, value, best_id, has, error))
        return false;
      if (has)
        count_best_value(ranks, slot, value, best_id, -1);
    }
    if (!check(Result(Parameters().number(id).run(
                   c_, "DELETE FROM improvement WHERE id = $1")),
               error) ||
        !check(
            Result(Parameters().bytes(name).run(c_, "DELETE FROM best WHERE name = $1")),
            error))
      return false;
    for (int slot = 0; slot < RECORD_SLOT_COUNT; slot++) {
      if (!check(Result(Parameters().number(slot).bytes(name).run(c_, RESTORE_BEST)),
                 error) ||
          !best_of(slot, name, value, best_id, has, error))
        return false;
      if (has)
        count_best_value(ranks, slot, value, best_id, 1);
    }
    if (!apply_rank_counts(ranks, error))
      return false;
    Result gone(Parameters().bytes(name).run(
        c_, "DELETE FROM player WHERE name = $1 AND NOT EXISTS "
            "(SELECT 1 FROM registration WHERE name = $1)"));
    if (!check(gone, error))
      return false;
    return check(
        Result(Parameters()
                   .number(gone.changed())
                   .run(c_, "UPDATE service_state SET registrations = registrations - 1, "
                            "names = names - $1, changes = changes + 1")),
        error);
  });
}

bool PostgresStore::totals(StoreTotals &t, std::string &error) {
  if (!connected(error))
    return false;
  Result r(PQexec(c_, "SELECT registrations, names, changes FROM service_state"));
  if (!check(r, error))
    return false;
  if (r.rows() != 1) {
    error = "service_state has no row";
    return false;
  }
  t.registrations = r.number(0, 0);
  t.names = r.number(0, 1);
  t.changes = r.number(0, 2);
  return true;
}

// A page of a ranking in one statement, so that a page costs one round
// trip to the server however deep it is (each round trip costs the page a
// wait for the server's process, and more of them on a loaded host). The
// walk is locate_position's (registration_store.h), as a recursive query:
// a row of walk is a chosen rank_count row, its level, its prefix (parent
// of the next level's rows), the names before it (ahead) and its count
// (run). Levels 1 to RANK_LEVELS find the value; a run of at least
// TIE_RUN_MIN names goes on down its id levels. Place is the value, the
// names ahead of it, and which name of the value's run the page starts
// with: the within-th from id from_id on, or from the run's start when its
// id levels end early. Parameters: slot, offset, limit. Each row: id, name,
// comment, stamp, value, and the names ahead of the first entry's value.
std::string ranking_sql() {
  const std::string digits = std::to_string(RANK_DIGITS),
                    last = std::to_string(RANK_LEVELS + TIE_LEVELS),
                    value_level = std::to_string(RANK_LEVELS),
                    id_bits = std::to_string(RANK_DIGIT_BITS),
                    id_mask = std::to_string(
                        (int64_t(1) << (RANK_DIGIT_BITS * TIE_LEVELS)) - 1);
  return "WITH RECURSIVE walk (level, parent, ahead, run) AS (SELECT 0, 0::bigint, "
         "0::bigint, 0::bigint UNION ALL SELECT c.level, c.prefix, w.ahead + c.before, "
         "c.count FROM walk w CROSS JOIN LATERAL (SELECT level, prefix, count, before "
         "FROM (SELECT level, prefix, count, coalesce(sum(count) OVER (ORDER BY prefix "
         "ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING)::bigint, 0) AS before FROM "
         "rank_count WHERE slot = $1 AND level = w.level + 1 AND prefix >= w.parent * " +
         digits + " AND prefix < (w.parent + 1) * " + digits +
         " AND count > 0) AS r WHERE $2 - w.ahead >= before AND $2 - w.ahead < before "
         "+ count) AS c WHERE w.level < " +
         value_level + " OR (w.level < " + last + " AND (w.level > " + value_level +
         " OR w.run >= " + std::to_string(TIE_RUN_MIN) +
         "))), "
         "place AS (SELECT v.parent AS value, v.ahead, $2 - coalesce(t.ahead, v.ahead) "
         "AS within, coalesce((t.parent & " +
         id_mask + ") << " + id_bits +
         ", 0) AS from_id FROM walk v LEFT JOIN walk t ON t.level = " + last +
         " WHERE v.level = " + value_level +
         ") "
         "SELECT b.id, b.name, b.comment, b.stamp, b.value, p.ahead FROM place p CROSS "
         "JOIN LATERAL (SELECT id, name, comment, stamp, value FROM best WHERE slot = $1 "
         "AND (value, id) >= (p.value, (SELECT id FROM best WHERE slot = $1 AND value = "
         "p.value AND id >= p.from_id ORDER BY id LIMIT 1 OFFSET p.within)) ORDER BY "
         "value, id LIMIT $3) AS b";
}

bool PostgresStore::ranking(int slot, int64_t offset, int limit,
                            std::vector<RankedEntry> &entries, std::string &error) {
  entries.clear();
  if (!connected(error))
    return false;
  static const std::string sql = ranking_sql();
  Result r(Parameters().number(slot).number(offset).number(limit).run(c_, sql.c_str()));
  if (!check(r, error))
    return false;
  // The names ahead of the first entry come with every row (column 5).
  const int64_t ahead = r.rows() > 0 ? r.number(0, 5) : 0;
  for (int row = 0; row < r.rows(); row++)
    add_ranked_entry(ResultRow{r, row}, ahead, offset, entries);
  return true;
}

// A name's best rows of every record and, for each, the names ahead of it,
// in one statement (one round trip, as for a ranking page): count_ahead's
// sums (registration_store.h), per level the rows under the value's parent
// prefix and before its own. Parameter: the name. Each row: slot, id,
// comment, stamp, value, names ahead.
std::string standing_sql() {
  std::string slots;
  for (int slot = 0; slot < RECORD_SLOT_COUNT; slot++)
    slots += (slot ? ", " : "") + std::to_string(slot);
  const std::string bits = std::to_string(RANK_DIGIT_BITS),
                    levels = std::to_string(RANK_LEVELS);
  return "SELECT b.slot, b.id, b.comment, b.stamp, b.value, (SELECT coalesce(sum(count), "
         "0) FROM generate_series(1, " +
         levels +
         ") AS l, rank_count c WHERE c.slot = b.slot AND c.level = l AND c.prefix >= "
         "(b.value >> (" +
         bits + " * (" + levels + " + 1 - l))) << " + bits +
         " AND c.prefix < b.value >> (" + bits + " * (" + levels +
         " - l))) FROM best b WHERE b.slot IN (" + slots +
         ") AND b.name = $1 ORDER BY b.slot";
}

bool PostgresStore::standing(const std::string &name, NameStanding &out,
                             std::string &error) {
  out = NameStanding();
  if (!connected(error))
    return false;
  static const std::string sql = standing_sql();
  Result r(Parameters().bytes(name).run(c_, sql.c_str()));
  if (!check(r, error))
    return false;
  for (int row = 0; row < r.rows(); row++) {
    int slot = (int)r.number(row, 0);
    if (slot < 0 || slot >= RECORD_SLOT_COUNT)
      continue;
    RankedEntry &e = out.entries[slot];
    e.id = r.number(row, 1);
    e.name = name;
    e.comment = r.bytes(row, 2);
    e.stamp = r.text(row, 3);
    e.value = (uint32_t)r.number(row, 4);
    e.rank = r.number(row, 5) + 1;
    out.found[slot] = true;
  }
  return true;
}

bool PostgresStore::latest(int64_t limit, std::vector<StoredRegistration> &rows,
                           std::string &error) {
  rows.clear();
  if (!connected(error))
    return false;
  Result r(Parameters().number(limit).run(
      c_, "SELECT id, to_char(received_at, 'YYYY-MM-DD HH24:MI:SS'), remote_address, "
          "block FROM registration ORDER BY id DESC LIMIT CASE WHEN $1::bigint < 0 "
          "THEN NULL ELSE $1::bigint END"));
  if (!check(r, error))
    return false;
  for (int row = 0; row < r.rows(); row++)
    add_stored_registration(ResultRow{r, row}, rows);
  return true;
}

bool PostgresStore::registrations_of(const std::string &name, int64_t limit,
                                     std::vector<PlayerRegistration> &rows,
                                     int64_t &count, std::string &error) {
  rows.clear();
  if (!connected(error))
    return false;
  // The count with every row, in one round trip; no rows, no registrations.
  Result r(Parameters().bytes(name).number(limit).run(
      c_, "SELECT id, to_char(received_at, 'YYYY-MM-DD HH24:MI:SS'), stamp, comment, "
          "record0, record1, record2, (SELECT count(*) FROM registration WHERE name = "
          "$1) FROM registration WHERE name = $1 ORDER BY id DESC LIMIT $2"));
  if (!check(r, error))
    return false;
  count = r.rows() > 0 ? r.number(0, 7) : 0;
  for (int row = 0; row < r.rows(); row++)
    add_player_registration(ResultRow{r, row}, rows);
  return true;
}

bool PostgresStore::ranked_names(int slot, int64_t &names, std::string &error) {
  Result r(Parameters().number(slot).run(
      c_,
      "SELECT coalesce(sum(count), 0) FROM rank_count WHERE slot = $1 AND level = 1"));
  if (!check(r, error))
    return false;
  names = r.number(0, 0);
  return true;
}

bool PostgresStore::improvements(int limit, std::vector<RecordImprovement> &rows,
                                 std::string &error) {
  rows.clear();
  Result r(Parameters().number(limit).run(
      c_,
      "SELECT i.id, to_char(r.received_at, 'YYYY-MM-DD HH24:MI:SS'), r.name, "
      "r.comment, r.stamp, r.record0, r.record1, r.record2, i.improved FROM "
      "improvement i JOIN registration r ON r.id = i.id ORDER BY i.id DESC LIMIT $1"));
  if (!check(r, error))
    return false;
  for (int row = 0; row < r.rows(); row++)
    add_record_improvement(ResultRow{r, row}, rows);
  return true;
}

bool PostgresStore::feed_key(std::string &key, std::string &error) {
  Result r(PQexec(c_, "SELECT key FROM feed"));
  if (!check(r, error))
    return false;
  if (r.rows() != 1) {
    error = "the feed has no key";
    return false;
  }
  key = r.text(0, 0);
  return true;
}

} // namespace

std::unique_ptr<RegistrationStore> open_postgres_store(const std::string &conninfo,
                                                       std::string &error, StoreUse use) {
  std::unique_ptr<PostgresStore> store(new PostgresStore);
  if (!store->open(conninfo, use, error))
    return nullptr;
  return store;
}

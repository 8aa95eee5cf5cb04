// The ranking service's store: every accepted registration, and what the
// pages are made from, behind one interface with two implementations:
//   SQLite      one file in the data folder (WAL mode), for one machine; the
//               default
//   PostgreSQL  one database server (libpq), for front ends on any number of
//               machines
//
// Besides the registrations themselves the store keeps, in the same
// transaction as each change, what the pages need so that reading them does
// not grow with the number of names: each name's best registration per
// record (table best, ordered by value), the set of names, and counters
// (registrations, names, changes). "changes" goes up with every stored or
// removed registration; a page made from a snapshot is current while the
// counter has not moved.
#pragma once

#include "registration.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

// How long a writer waits for another one's lock before it gives up.
constexpr int STORE_BUSY_TIMEOUT_MS = 30000;
constexpr const char STORE_FILE_NAME[] = "zq.sqlite";
// A store location that starts so is a libpq connection string (a URI);
// "host=... dbname=..." key words are taken as well. Anything else is the
// path of a SQLite file.
constexpr const char POSTGRES_URI_PREFIX[] = "postgresql://";

// One name's best registration for one record.
struct RankedEntry {
  int64_t rank; // 1-based; equal values share a rank
  int64_t id;
  std::string name;    // code page 932 bytes
  std::string comment; // code page 932 bytes
  std::string stamp;
  uint32_t value;
};

struct StoreTotals {
  int64_t registrations = 0;
  int64_t names = 0;
  int64_t changes = 0;
};

// A registration that improved its name's best time of at least one record
// (a first time counts: there was no best before), for the feed of new
// records. improved: bit slot set for each record it improved.
struct RecordImprovement {
  int64_t id;
  std::string received_at; // UTC, "YYYY-MM-DD hh:mm:ss"
  std::string name;        // code page 932 bytes
  std::string comment;     // code page 932 bytes
  std::string stamp;
  std::array<uint32_t, RECORD_SLOT_COUNT> records;
  unsigned improved;
};

// How many improvements the feed holds, newest first.
constexpr int FEED_ENTRIES = 50;

// What the page shows, read in one transaction: the counters and the first
// `limit` entries of each record's ranking; more[slot] when there are further
// ones.
struct PageSnapshot {
  StoreTotals totals;
  bool registrations_open = true; // what the acceptance marker says
  std::vector<RankedEntry> rankings[RECORD_SLOT_COUNT];
  bool more[RECORD_SLOT_COUNT] = {};
  // The newest FEED_ENTRIES improvements, newest first, and the feed's own
  // identity: 32 hexadecimal digits made once per store.
  std::vector<RecordImprovement> improvements;
  std::string feed_key;
};

// One name's places: found[slot] when the name has a time for that record.
struct NameStanding {
  bool found[RECORD_SLOT_COUNT] = {};
  RankedEntry entries[RECORD_SLOT_COUNT];
};

// One registration of a player, for the player's page.
struct PlayerRegistration {
  int64_t id;
  std::string received_at; // UTC, "YYYY-MM-DD hh:mm:ss"
  std::string stamp;
  std::string comment; // code page 932 bytes
  std::array<uint32_t, RECORD_SLOT_COUNT> records;
};

// What the player's page shows of one name, as find reads a standing (a
// statement at a time, so that it also runs inside measure()): where
// it stands, how many names each ranking has, and its newest registrations
// (at most the limit asked for; count says how many it has in all). Every
// part is read by index: the name's rows, its best rows and the rank
// counts, never a scan of other names.
struct PlayerHistory {
  NameStanding standing;
  int64_t ranked[RECORD_SLOT_COUNT] = {};        // names with a time for the record
  int64_t count = 0;                             // the name's registrations
  std::vector<PlayerRegistration> registrations; // newest first
};

// One stored registration, as the admin command lists it.
struct StoredRegistration {
  int64_t id;
  std::string received_at; // UTC, "YYYY-MM-DD hh:mm:ss"
  std::string remote_address;
  Registration registration;
};

// One registration of a batch: what to store, and what became of it.
struct PendingRegistration {
  const Registration *registration;
  std::string remote_address;
  int64_t id = 0;     // the new row's id, or the earlier row's for a repeated block
  bool added = false; // whether a row was added
};

// What a batch of registrations added to a store: rows, and names that
// were new.
struct BatchCounts {
  int64_t added = 0;
  int64_t new_names = 0;
};

// Stores each registration of batch in turn with add_one(pending, new_name),
// counting what they added; false as soon as one fails. For the stores'
// add_all, which then bring their counters up to date in the same
// transaction.
template <typename AddOne>
bool add_each(std::vector<PendingRegistration> &batch, BatchCounts &counts,
              AddOne add_one) {
  for (PendingRegistration &pending : batch) {
    bool new_name = false;
    if (!add_one(pending, new_name))
      return false;
    counts.added += pending.added;
    counts.new_names += new_name;
  }
  return true;
}

// Rank counts: how many names have their best value under each prefix of
// the value, per record, kept in the same transaction as the best table
// (table rank_count: slot, level, prefix, count). Level L holds the top
// 8 * L bits of the 32-bit value, so level 4 is the value itself. The
// number of names ahead of a value, and the value at a given place, are
// then found by reading at most 256 rows per level, whatever the number of
// names: a deep page and a name's rank cost the same at any depth.
constexpr int RANK_LEVELS = 4;
constexpr int RANK_DIGIT_BITS = 8;
constexpr int64_t RANK_DIGITS = int64_t(1) << RANK_DIGIT_BITS;

// Names that share one value are in id order. A value that at least
// TIE_RUN_MIN names share (a long run of equal times) is counted further
// down, by its names' ids: levels 5 to 7 hold the value and the top 8, 16
// and 24 bits of the 32-bit id (the value and the id read as one 64-bit
// key, 8 bits a level). A place inside such a run is then found by the
// same walk, and at most RANK_DIGITS names are stepped through at the end,
// however long the run. A shorter run has no such rows, so a store of
// distinct times pays nothing for them. Ids from 2^32 on are counted as
// 2^32 - 1: they share the last bucket.
constexpr int TIE_LEVELS = 3;
constexpr int64_t TIE_RUN_MIN = RANK_DIGITS;
constexpr int64_t TIE_ID_LIMIT = (int64_t(1) << 32) - 1;

// The top 8 * level bits of value.
inline int64_t rank_prefix(uint32_t value, int level) {
  return (int64_t)(value >> (RANK_DIGIT_BITS * (RANK_LEVELS - level)));
}

// The prefix of (value, id) at a level below the value's own (5 to 7).
inline int64_t tie_prefix(uint32_t value, int64_t id, int level) {
  uint64_t key =
      (uint64_t)value << 32 | (uint64_t)std::min(std::max(id, int64_t(0)), TIE_ID_LIMIT);
  return (int64_t)(key >> (RANK_DIGIT_BITS * (2 * RANK_LEVELS - level)));
}

// The value whose run a row of level 5 to 7 counts.
inline uint32_t tie_value(int64_t prefix, int level) {
  return (uint32_t)(prefix >> (RANK_DIGIT_BITS * (level - RANK_LEVELS)));
}

// Changes to rank_count gathered over one transaction, (slot, level, prefix)
// to the change of count. A store applies them at the end in key order, so
// that two writers of one PostgreSQL database take those rows in the same
// order and never wait for each other crosswise.
typedef std::map<std::tuple<int, int, int64_t>, int64_t> RankCountChanges;

// The statement that fills an empty rank_count from the best table, valid
// for both stores (a store made before the counts existed).
std::string rank_count_fill_sql();
// The statement that adds the rows of levels 5 to 7 for every run of at
// least TIE_RUN_MIN names, from the best table and the rows of level 4
// (a store whose rank_count has none of them yet).
std::string tie_count_fill_sql();
// The statements that drop the rows of levels 5 to 7 of one run (slot and
// value as parameters 1 and 2), and that add them from the best table;
// parameters are written $1 and $2 for PostgreSQL (dollar) and ?1 and ?2
// for SQLite.
std::string tie_count_drop_sql(bool dollar);
std::string tie_count_add_sql(bool dollar);

// Taking over a store made before names were kept in one canonical form
// and before the stamp and texts were checked: for one stored row (its id,
// name and block), the canonical name. A row that would now be refused is
// reported on standard error (the service's log, or the operator's
// terminal) with the reason, and kept: nothing is deleted. Its name is made
// canonical all the same when its bytes are code page 932 text.
std::string canonical_stored_name(const char *store, int64_t id, const std::string &name,
                                  const std::string &block);

// The statement that fills the improvement table from the registrations,
// valid for both stores (a store made before the feed existed): each
// registration with a record lower than every earlier one of its name.
std::string improvement_fill_sql();

// The feed's key: FEED_KEY_BYTES random bytes as lower-case hexadecimal,
// made once when a store gets its feed.
constexpr int FEED_KEY_BYTES = 16;
std::string new_feed_key();

// bytes in lower-case hex digits, two a byte.
std::string hex_digits(const unsigned char *bytes, size_t size);

// One name's best (value, id) for slot comes (delta 1) or goes (delta -1).
void count_best_value(RankCountChanges &changes, int slot, uint32_t value, int64_t id,
                      int delta);

// One rank_count change as a store writes it.
struct RankCountChange {
  int slot;
  int level;
  int64_t prefix;
  int64_t delta;
};

// Applies one transaction's changes to rank_count. Those of levels 1 to 4
// first, with write(rows, counts_after), which adds each delta to its row
// and gives the count of each level-4 row afterwards (slot, value) to
// count. Then, per value whose run was and is at least TIE_RUN_MIN long,
// the changes of levels 5 to 7 with write(rows, nullptr); a run that just
// became that long is counted afresh from the best table (refill(slot,
// value)), and one that just became shorter loses its rows (drop(slot,
// value)). Every writer that touches a run's rows of levels 5 to 7 holds
// its level-4 row, so two PostgreSQL writers never take them crosswise.
typedef std::map<std::pair<int, uint32_t>, int64_t> RunCounts;
template <typename Write, typename Refill, typename Drop>
bool apply_rank_count_changes(const RankCountChanges &changes, Write write, Refill refill,
                              Drop drop, std::string &error) {
  std::vector<RankCountChange> values, ties;
  RunCounts run_change;
  for (const auto &change : changes) {
    int slot = std::get<0>(change.first), level = std::get<1>(change.first);
    int64_t prefix = std::get<2>(change.first), delta = change.second;
    // A level-4 row is written even when its count stays (a run whose
    // earliest name changed): its count is needed, and its row taken.
    if (level == RANK_LEVELS)
      run_change[{slot, (uint32_t)prefix}] = delta;
    if (level <= RANK_LEVELS && (delta != 0 || level == RANK_LEVELS))
      values.push_back({slot, level, prefix, delta});
    else if (level > RANK_LEVELS && delta != 0)
      ties.push_back({slot, level, prefix, delta});
  }
  if (values.empty())
    return true;
  RunCounts after;
  if (!write(values, &after, error))
    return false;
  RunCounts kept; // runs whose rows of levels 5 to 7 take the changes
  for (const auto &run : run_change) {
    int64_t now = after[run.first], before = now - run.second;
    if (now >= TIE_RUN_MIN && before < TIE_RUN_MIN) {
      if (!refill(run.first.first, run.first.second, error))
        return false;
    } else if (before >= TIE_RUN_MIN && now < TIE_RUN_MIN) {
      if (!drop(run.first.first, run.first.second, error))
        return false;
    } else if (now >= TIE_RUN_MIN) {
      kept[run.first] = 1;
    }
  }
  std::vector<RankCountChange> kept_ties;
  for (const RankCountChange &c : ties)
    if (kept.count({c.slot, tie_value(c.prefix, c.level)}))
      kept_ties.push_back(c);
  return kept_ties.empty() || write(kept_ties, nullptr, error);
}

// The rows of one level of rank_count under parent (the prefix of level - 1;
// 0 for level 1), in prefix order, each (prefix, count).
typedef std::vector<std::pair<int64_t, int64_t>> RankCountRows;

// Walks rank_count down levels first..last from parent, at each level to the
// row that holds the index-th name (0-based) counted from passed: passed grows
// by the names of the rows before each chosen one, and parent and run become
// the chosen row's prefix and count. reached is false when a level has no
// such row (the walk stops there).
template <typename Children>
bool descend_levels(int first, int last, int64_t index, Children &children,
                    int64_t &parent, int64_t &passed, int64_t &run, bool &reached,
                    std::string &error) {
  reached = false;
  RankCountRows rows;
  for (int level = first; level <= last; level++) {
    if (!children(level, parent, rows, error))
      return false;
    bool chosen = false;
    for (const auto &row : rows) {
      if (row.second <= 0)
        continue;
      if (index - passed < row.second) {
        parent = row.first;
        run = row.second;
        chosen = true;
        break;
      }
      passed += row.second;
    }
    if (!chosen)
      return true;
  }
  reached = true;
  return true;
}

// Where a 0-based position of a slot's ranking falls: the value there, how
// many names have a lower value (ahead), and which name it is among those
// with that value: the within-th (0-based, in id order) of those whose id
// is at least from_id. false when the ranking is shorter.
// children(level, parent, rows) reads rank_count. A run of at least
// TIE_RUN_MIN names is walked down its id levels, so that within stays
// below RANK_DIGITS; a run whose id levels are missing (a store whose counts
// were made by hand) is stepped through from its start.
template <typename Children>
bool locate_position(int64_t position, Children children, uint32_t &value, int64_t &ahead,
                     int64_t &within, int64_t &from_id, bool &found, std::string &error) {
  found = false;
  ahead = 0;
  from_id = 0;
  int64_t parent = 0, run = 0;
  bool reached = false;
  if (!descend_levels(1, RANK_LEVELS, position, children, parent, ahead, run, reached,
                      error))
    return false;
  if (!reached)
    return true;
  value = (uint32_t)parent;
  within = position - ahead;
  found = true;
  if (run < TIE_RUN_MIN)
    return true;
  int64_t passed = 0; // names of the run before the chosen row
  if (!descend_levels(RANK_LEVELS + 1, RANK_LEVELS + TIE_LEVELS, within, children, parent,
                      passed, run, reached, error))
    return false;
  if (!reached)
    return true; // no id levels: stepped through from the run's start
  // The last level's prefix holds all but the id's low 8 bits.
  from_id = (parent & ((int64_t(1) << (RANK_DIGIT_BITS * TIE_LEVELS)) - 1))
            << RANK_DIGIT_BITS;
  within -= passed;
  return true;
}

// How many names of a slot have a lower best value than value: the sum, per
// level, of the rows under value's parent prefix and before its own.
// range_sum(level, low, high, sum, error) adds up count over low <= prefix < high.
template <typename RangeSum>
bool count_ahead(uint32_t value, RangeSum range_sum, int64_t &ahead, std::string &error) {
  ahead = 0;
  for (int level = 1; level <= RANK_LEVELS; level++) {
    int64_t low = level == 1 ? 0 : rank_prefix(value, level - 1) << RANK_DIGIT_BITS;
    int64_t sum = 0;
    if (!range_sum(level, low, rank_prefix(value, level), sum, error))
      return false;
    ahead += sum;
  }
  return true;
}

class RegistrationStore {
public:
  virtual ~RegistrationStore() = default;

  // "sqlite" or "postgresql".
  virtual const char *kind() const = 0;

  // Stores a registration unless the very same block is stored already.
  // id: the new row's id, or the earlier row's for a repeated block.
  // added: whether a row was added.
  bool add(const Registration &registration, const std::string &remote_address,
           int64_t &id, bool &added, std::string &error);

  // Stores a batch of registrations in one transaction, each as add() would:
  // all of them or, on failure, none. Sharing one commit is what lets a busy
  // service store thousands a second.
  virtual bool add_all(std::vector<PendingRegistration> &batch, std::string &error) = 0;

  // Removes one registration; false when there is none with that id.
  virtual bool remove(int64_t id, std::string &error) = 0;

  virtual bool totals(StoreTotals &totals, std::string &error) = 0;

  // Entries offset+1 to offset+limit of a record's ranking: every name's best
  // registration, lower values first; ties go to the earlier registration.
  // A record of 0 is no time and not ranked.
  virtual bool ranking(int slot, int64_t offset, int limit,
                       std::vector<RankedEntry> &entries, std::string &error) = 0;

  // Where one name (its code page 932 bytes) stands in each ranking.
  virtual bool standing(const std::string &name, NameStanding &standing,
                        std::string &error) = 0;

  // One name's page (PlayerHistory), with its newest `limit` registrations;
  // false in *exists when the name has none.
  bool player(const std::string &name, int64_t limit, PlayerHistory &history,
              bool &exists, std::string &error);

  // The newest registrations first, at most limit of them (all for -1).
  virtual bool latest(int64_t limit, std::vector<StoredRegistration> &rows,
                      std::string &error) = 0;

  // The counters and the first `limit` entries of every ranking, consistent
  // with each other.
  bool snapshot(PageSnapshot &snapshot, int limit, std::string &error);

  // Copies the whole store, as it is at one moment, into the SQLite file at
  // path (which exists and is empty), while registrations go on being
  // stored: the pages are copied in one pass under one read snapshot, so
  // the copy never starts over and the write-ahead log is held back only
  // for those seconds. false with error on failure, and always for
  // PostgreSQL, whose own tool (pg_dump) makes its copies.
  virtual bool backup(const std::string &path, std::string &error) = 0;

  // Watches SQLite's write-ahead log. bytes: its size. Once it is past
  // limit_bytes, a checkpoint that never waits says how far it got:
  // frames_in_log and frames_moved, the log's frames and those of them in
  // the store now (-1 both when another checkpoint was running). Frames it
  // cannot move are needed by a reader's transaction; while that lasts,
  // SQLite's own checkpoints cannot finish either and the log grows with
  // every write. A log past the limit that is all moved is cut back here at
  // once. PostgreSQL keeps its own log: 0 bytes.
  struct LogState {
    int64_t bytes = 0;
    int64_t frames_in_log = -1;
    int64_t frames_moved = -1;
  };
  virtual bool watch_log(int64_t limit_bytes, LogState &state, std::string &error) {
    (void)limit_bytes;
    (void)error;
    state = LogState();
    return true;
  }

  // After a write failed (a full disk, say) and the next one succeeded:
  // SQLite folds its write-ahead log back into the store and truncates it,
  // so that the space it took is free again. Nothing for PostgreSQL.
  virtual bool tidy(std::string &) { return true; }

  // Runs reads in one read transaction and tells how much work the store's
  // engine did for them: SQLite's virtual machine steps, PostgreSQL's rows
  // and index entries read. This is what shows that a page costs the same
  // at any depth and any number of names, where a time would not.
  bool measure(const std::function<bool()> &reads, int64_t &work, std::string &error);

protected:
  // A read-only transaction around snapshot().
  virtual bool begin_read(std::string &error) = 0;
  virtual void end_read() = 0;
  // The parts of player(): the name's
  // registrations newest first (at most limit) and their count, and the
  // number of names ranked in a record (from the rank counts).
  virtual bool registrations_of(const std::string &name, int64_t limit,
                                std::vector<PlayerRegistration> &rows, int64_t &count,
                                std::string &error) = 0;
  virtual bool ranked_names(int slot, int64_t &names, std::string &error) = 0;
  // The newest improvements (the feed), and the feed's key; inside
  // snapshot()'s read transaction.
  virtual bool improvements(int limit, std::vector<RecordImprovement> &rows,
                            std::string &error) = 0;
  virtual bool feed_key(std::string &key, std::string &error) = 0;
  // The engine's work counter (see measure); inside a read transaction.
  virtual bool work_done(int64_t &work, std::string &error) = 0;
};

// A bound on the reads of the calling thread: until it is lifted (0), a
// store call of this thread that runs past the deadline fails ("interrupted"
// for SQLite). zq-rankd sets it around each page request so that no page
// can hold a worker for long; the writers never set it.
void limit_read_time(int milliseconds);
bool read_time_is_up();
// The same bound for a PostgreSQL connection's statements.
constexpr int READ_TIME_LIMIT_MS = 2000;

// READ_ONLY: the connection only reads, and may go to a PostgreSQL
// standby (a read replica); the tables are not made or checked.
enum class StoreUse { READ_WRITE, READ_ONLY };

// Opens (creating the tables when needed) the store at location: a SQLite
// file path, or a PostgreSQL connection string. nullptr with error on
// failure.
std::unique_ptr<RegistrationStore> open_store(const std::string &location,
                                              std::string &error,
                                              StoreUse use = StoreUse::READ_WRITE);

bool is_postgres_location(const std::string &location);

// How an operator copies a PostgreSQL store (the deployment guide says the
// same, and how to restore it).
constexpr const char POSTGRES_BACKUP_COMMAND[] =
    "pg_dump --format=custom --file=FILE 'postgresql://...'";

// Implementations.
std::unique_ptr<RegistrationStore> open_sqlite_store(const std::string &path,
                                                     std::string &error);
std::unique_ptr<RegistrationStore> open_postgres_store(const std::string &conninfo,
                                                       std::string &error, StoreUse use);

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

#include <cstdint>
#include <memory>
#include <string>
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

// What the page shows, read in one transaction: the counters and the first
// `limit` entries of each record's ranking; more[slot] when there are further
// ones.
struct PageSnapshot {
  StoreTotals totals;
  std::vector<RankedEntry> rankings[RECORD_SLOT_COUNT];
  bool more[RECORD_SLOT_COUNT] = {};
};

// One name's places: found[slot] when the name has a time for that record.
struct NameStanding {
  bool found[RECORD_SLOT_COUNT] = {};
  RankedEntry entries[RECORD_SLOT_COUNT];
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

  // The newest registrations first, at most limit of them (all for -1).
  virtual bool latest(int64_t limit, std::vector<StoredRegistration> &rows,
                      std::string &error) = 0;

  // The counters and the first `limit` entries of every ranking, consistent
  // with each other.
  bool snapshot(PageSnapshot &snapshot, int limit, std::string &error);

protected:
  // A read-only transaction around snapshot().
  virtual bool begin_read(std::string &error) = 0;
  virtual void end_read() = 0;
};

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

// Implementations.
std::unique_ptr<RegistrationStore> open_sqlite_store(const std::string &path,
                                                     std::string &error);
std::unique_ptr<RegistrationStore> open_postgres_store(const std::string &conninfo,
                                                       std::string &error, StoreUse use);

// The page writer: a registration never writes the page itself, it wakes
// this thread, which rewrites the page and ranking.json from one snapshot
// at most once a second whenever the store's change counter has moved
// (also when another front end or the admin command changed it; the writer
// looks every PAGE_POLL_MS).
//
// It also watches the SQLite store's write-ahead log: when a reader outside
// zq-rankd holds a transaction open, checkpoints cannot fold the log back
// into the store and it grows with every registration. Past --wal-limit MB
// that is logged once, and again only after the log has come back below.
#include "page_writer.h"

#include "acceptance_marker.h"
#include "rankd_log.h"
#include "rankd_options.h"
#include "ranking_page.h"
#include "registration_store.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr int PAGE_POLL_MS = 250;
constexpr int PAGE_INTERVAL_MS = 1000; // at most one rewrite per second

// Says once that the write-ahead log is held back past its limit, and once
// that it is below the limit again. Held back: the checkpoints have stuck
// at the same frame for longer than any read of zq-rankd's own may last
// (READ_TIME_LIMIT_MS), so the reader that needs the log is outside it.
// zq-rankd's own short reads only hold it back for a moment, and a stuck
// frame moves on as soon as they end.
constexpr int HELD_BACK_AFTER_MS = READ_TIME_LIMIT_MS + 1000;

void watch_log(RegistrationStore &store) {
  using clock = std::chrono::steady_clock;
  static bool told = false;
  static int64_t stuck_at = -1; // the frame the checkpoints stopped at
  static clock::time_point stuck_since;
  const int64_t limit = settings.wal_limit_mb << 20;
  RegistrationStore::LogState log;
  std::string error;
  if (!store.watch_log(limit, log, error)) {
    log_line("watching the write-ahead log: %s", error.c_str());
    return;
  }
  // Frames of -1 (another checkpoint was running) tell nothing new.
  if (log.bytes <= limit ||
      (log.frames_in_log >= 0 && log.frames_moved >= log.frames_in_log)) {
    stuck_at = -1;
  } else if (log.frames_moved >= 0 && log.frames_moved != stuck_at) {
    stuck_at = log.frames_moved;
    stuck_since = clock::now();
  }
  bool held_back = stuck_at >= 0 && clock::now() - stuck_since >=
                                        std::chrono::milliseconds(HELD_BACK_AFTER_MS);
  if (held_back && !told) {
    told = true;
    log_line("the write-ahead log is %lld MB, past its limit of %lld MB: a reader "
             "outside zq-rankd holds a transaction open (an interactive sqlite3 "
             "session, say), so the log cannot be folded back into the store and grows "
             "with every registration; end that transaction",
             (long long)(log.bytes >> 20), (long long)settings.wal_limit_mb);
  } else if (told && log.bytes <= limit) {
    told = false;
    log_line("the write-ahead log is below its limit of %lld MB again",
             (long long)settings.wal_limit_mb);
  }
}

} // namespace

PageWriter page_writer;

void PageWriter::run() {
  using clock = std::chrono::steady_clock;
  std::unique_ptr<RegistrationStore> store;
  int64_t shown = -1;
  bool shown_open = false;
  clock::time_point last_write = clock::now() - std::chrono::hours(1);
  std::string error, last_error;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(mutex_);
      woken_.wait_for(hold, std::chrono::milliseconds(PAGE_POLL_MS),
                      [&] { return wanted_; });
      wanted_ = false;
    }
    if (!store &&
        !(store = open_store(settings.paths.read_store(), error, StoreUse::READ_ONLY))) {
      if (error != last_error)
        log_line("page writer: %s", error.c_str());
      last_error = error;
      continue;
    }
    StoreTotals totals;
    if (!store->totals(totals, error)) {
      log_line("page writer: %s", error.c_str());
      continue;
    }
    // The log is the store's: watched when the pages are read from it.
    if (settings.paths.read_store() == settings.paths.store())
      watch_log(*store);
    // The page also says whether registrations are open.
    bool open_now = registrations_open(settings.paths.score_dir);
    if (totals.changes == shown && open_now == shown_open)
      continue;
    // Waiting out the second lets the registrations that arrive meanwhile
    // share this rewrite.
    std::this_thread::sleep_until(last_write +
                                  std::chrono::milliseconds(PAGE_INTERVAL_MS));
    last_write = clock::now();
    if (!write_ranking_files(*store, settings.paths.data_dir, settings.paths.score_dir,
                             shown, error)) {
      log_line("page writer: %s", error.c_str());
      continue;
    }
    shown_open = open_now;
    double ms =
        std::chrono::duration<double, std::milli>(clock::now() - last_write).count();
    log_line("page written for change %lld in %.1f ms", (long long)shown, ms);
  }
}

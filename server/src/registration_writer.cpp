// The registration writer's threads (registration_writer.h): a batch
// taken from the queue, stored in one transaction (tried once more on a
// fresh connection when the store failed), each registration answered, and
// the page writer woken when any was added.
#include "registration_writer.h"

#include "acceptance_marker.h"
#include "fastcgi_reply.h"
#include "page_writer.h"
#include "rankd_log.h"
#include "rankd_options.h"

#include <algorithm>
#include <string>

namespace {

constexpr size_t MAX_BATCH = 512;
constexpr size_t MAX_HELD = 2 * MAX_BATCH;

// A registration's reply, and the end of its request.
enum class Outcome { STORED, CLOSED, FAILED };

void answer(RegistrationJob &job, Outcome outcome) {
  FCGX_Request &request = job.request;
  if (outcome == Outcome::CLOSED)
    reply_text(request, 503, "Service Unavailable", REPLY_CLOSED);
  else if (outcome == Outcome::FAILED)
    reply_text(request, 500, "Internal Server Error", REPLY_STORE_FAILED);
  else
    reply_text(
        request, 200, "OK",
        std::string(job.pending.added ? REPLY_REGISTERED : REPLY_ALREADY_REGISTERED) +
            std::to_string(job.pending.id));
  FCGX_Finish_r(&request);
}

} // namespace

RegistrationWriter registration_writer;

void RegistrationWriter::take(std::unique_ptr<RegistrationJob> job) {
  std::unique_lock<std::mutex> hold(mutex_);
  room_.wait(hold, [&] { return held_ < MAX_HELD; });
  held_++;
  queue_.push_back(std::move(job));
  work_.notify_one();
}

void RegistrationWriter::run() {
  std::unique_ptr<RegistrationStore> store;
  std::vector<std::unique_ptr<RegistrationJob>> jobs;
  std::vector<PendingRegistration> batch;
  bool failed_before = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(mutex_);
      work_.wait(hold, [&] { return !queue_.empty(); });
      size_t n = std::min(queue_.size(), MAX_BATCH);
      jobs.assign(std::make_move_iterator(queue_.begin()),
                  std::make_move_iterator(queue_.begin() + (long)n));
      queue_.erase(queue_.begin(), queue_.begin() + (long)n);
    }
    std::sort(jobs.begin(), jobs.end(), [](const auto &a, const auto &b) {
      const Registration &x = a->registration, &y = b->registration;
      return x.name != y.name ? x.name < y.name : x.block < y.block;
    });
    bool ok = false, any_added = false;
    if (!registrations_open(settings.paths.score_dir)) {
      for (auto &job : jobs)
        answer(*job, Outcome::CLOSED);
    } else {
      batch.clear();
      for (auto &job : jobs)
        batch.push_back(job->pending);
      std::string error;
      // A store that failed (a lost PostgreSQL connection, a full disk) is
      // opened afresh and the batch tried once more; a block that did reach
      // the store the first time is then found there, not stored twice.
      for (int attempt = 0; attempt < 2 && !ok; attempt++) {
        if (attempt > 0)
          for (size_t i = 0; i < jobs.size(); i++)
            batch[i] = jobs[i]->pending;
        if (!store)
          store = open_store(settings.paths.store(), error);
        ok = store && store->add_all(batch, error);
        if (!ok) {
          log_line("%s: %s",
                   is_postgres_location(settings.paths.store())
                       ? "store"
                       : settings.paths.store().c_str(),
                   error.c_str());
          store.reset();
        }
      }
      // Once writing works again after a failure, the store gives back the
      // space its log took meanwhile.
      if (!ok) {
        failed_before = true;
      } else if (failed_before) {
        failed_before = false;
        if (!store->tidy(error))
          log_line("after the store failed: %s", error.c_str());
      }
      for (size_t i = 0; i < jobs.size(); i++) {
        jobs[i]->pending = batch[i];
        any_added = any_added || (ok && batch[i].added);
        answer(*jobs[i], ok ? Outcome::STORED : Outcome::FAILED);
      }
    }
    {
      std::lock_guard<std::mutex> hold(mutex_);
      held_ -= jobs.size();
    }
    room_.notify_all();
    jobs.clear();
    if (any_added)
      page_writer.wake();
  }
}

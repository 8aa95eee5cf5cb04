// The page makers: readers only get the processor time that registrations
// leave. A page request takes a page slot (all workers but a reserve, at
// most a few per processor), or is answered 503 at once when none is free,
// so that a registration always finds a free worker; the page is then made
// on a thread at the lowest priority while its worker waits.
#include "page_makers.h"

#include "rankd_log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Workers that page requests never take: a registration always finds one
// free, however many readers there are. A page request that finds every
// other worker busy with pages is answered 503 at once.
constexpr int RESERVED_WORKERS_DIVISOR = 8; // an eighth, at least one
// Pages are made by at most this many workers per processor, so that
// readers cannot take the processors from registrations either.
constexpr int PAGE_SLOTS_PER_PROCESSOR = 2;
// The nice value of the threads that make the pages (the page makers): the
// lowest priority, so that while registrations want a processor, pages only
// get what is left. Workers, writers and the page writer keep the process's
// own priority.
constexpr int PAGE_MAKER_NICE = 19;
constexpr const char PAGE_MAKER_THREAD_NAME[] = "zq-page";

// How many page requests may run at once (workers less the reserve), and
// how many do.
int page_slots = 1;
std::atomic<int> pages_running{0};

// The page makers: page_slots threads at PAGE_MAKER_NICE. A worker that
// holds a page slot hands the page to one of them and waits, so that the
// reading and the rendering run at the page makers' priority, and the
// worker's own (accepting requests, registrations) at the normal one. There
// are as many makers as slots, so a page never waits for a maker.
class PageMakers {
public:
  void start(int threads) {
    for (int i = 0; i < threads; i++)
      std::thread(&PageMakers::serve, this).detach();
  }
  void run(const std::function<void()> &make) {
    Job job;
    job.make = &make;
    std::unique_lock<std::mutex> hold(mutex_);
    queue_.push_back(&job);
    work_.notify_one();
    job.finished.wait(hold, [&] { return job.done; });
  }

private:
  struct Job {
    const std::function<void()> *make = nullptr;
    bool done = false;
    std::condition_variable finished;
  };
  void serve() {
    pthread_setname_np(pthread_self(), PAGE_MAKER_THREAD_NAME);
    // Raising one's own nice value needs no privilege; this thread's alone
    // (on Linux the nice value belongs to the thread named by its id).
    if (setpriority(PRIO_PROCESS, (id_t)gettid(), PAGE_MAKER_NICE) != 0)
      log_line("page maker: cannot lower its priority: %s", strerror(errno));
    for (;;) {
      Job *job;
      {
        std::unique_lock<std::mutex> hold(mutex_);
        work_.wait(hold, [&] { return !queue_.empty(); });
        job = queue_.front();
        queue_.erase(queue_.begin());
      }
      (*job->make)();
      std::lock_guard<std::mutex> hold(mutex_);
      job->done = true;
      job->finished.notify_one();
    }
  }
  std::mutex mutex_;
  std::condition_variable work_;
  std::vector<Job *> queue_;
};

PageMakers page_makers;

} // namespace

PageSlot::PageSlot() : taken(pages_running.fetch_add(1) < page_slots) {}
PageSlot::~PageSlot() {
  pages_running.fetch_sub(1);
}

void start_page_makers(int workers) {
  page_slots = std::max(1, workers - std::max(1, workers / RESERVED_WORKERS_DIVISOR));
  int processors = (int)std::max(1u, std::thread::hardware_concurrency());
  page_slots = std::min(page_slots, PAGE_SLOTS_PER_PROCESSOR * processors);
  page_makers.start(page_slots);
}

void run_on_page_maker(const std::function<void()> &make) {
  page_makers.run(make);
}

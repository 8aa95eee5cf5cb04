// The kept threads behind TestThread on Windows (test_thread.h says why).
#include "test_thread.h"

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <thread>

namespace {

// As many as the tests run at once (a peer, a bounded call and one more),
// and at most this many.
constexpr int KEPT_FROM_THE_START = 3;
constexpr int MOST_THREADS = 8;
constexpr DWORD THREAD_END_MS = 300;

struct KeptThread {
  HANDLE go = nullptr;   // a job or the end is there
  HANDLE done = nullptr; // the job has returned
  std::function<void()> job;
  bool busy = false;
  bool end = false;
  std::thread thread;
};

std::mutex threads_mutex;
KeptThread kept[MOST_THREADS];
int kept_count = 0;

void stop(const char *why) {
  fprintf(stderr, "test threads: %s; the test program stops here\n", why);
  fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 1);
}

// Makes the kept thread t and waits until it runs, so that no two threads
// start at once.
void make(KeptThread &t) {
  t.go = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  t.done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!t.go || !t.done)
    stop("no event for a thread");
  t.thread = std::thread([&t] {
    SetEvent(t.done);
    for (;;) {
      WaitForSingleObject(t.go, INFINITE);
      if (t.end)
        return;
      t.job();
      t.job = nullptr;
      SetEvent(t.done);
    }
  });
  WaitForSingleObject(t.done, INFINITE);
}

// Makes the kept threads before the first test, and ends them after the
// last one, each while the others wait: under qemu, a thread made while
// another runs was seen to hang the program too.
class KeptThreads : public ::testing::Environment {
public:
  void SetUp() override {
    std::lock_guard<std::mutex> lock(threads_mutex);
    while (kept_count < KEPT_FROM_THE_START)
      make(kept[kept_count++]);
  }
  void TearDown() override {
    std::lock_guard<std::mutex> lock(threads_mutex);
    for (int i = 0; i < kept_count; i++) {
      KeptThread &t = kept[i];
      if (t.busy)
        stop("a test thread was never joined");
      t.end = true;
      SetEvent(t.go);
      t.thread.join();
      // Under qemu the thread may still be ending after the join returns;
      // the next one ends only once it has.
      Sleep(THREAD_END_MS);
      CloseHandle(t.go);
      CloseHandle(t.done);
    }
    kept_count = 0;
  }
};

::testing::Environment *const kept_threads =
    ::testing::AddGlobalTestEnvironment(new KeptThreads);

} // namespace

int TestThread::start(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(threads_mutex);
  int slot = 0;
  while (slot < kept_count && kept[slot].busy)
    slot++;
  if (slot == MOST_THREADS)
    stop("more test threads at once than there are kept");
  if (slot == kept_count) {
    make(kept[slot]);
    kept_count++;
  }
  KeptThread &t = kept[slot];
  t.busy = true;
  t.job = std::move(job);
  ResetEvent(t.done);
  SetEvent(t.go);
  return slot;
}

TestThread &TestThread::operator=(TestThread &&other) noexcept {
  if (joinable())
    stop("a running test thread was replaced");
  slot_ = other.slot_;
  other.slot_ = -1;
  return *this;
}

TestThread::~TestThread() {
  if (joinable())
    stop("a test thread was never joined");
}

void TestThread::join() {
  join_within(INFINITE);
}

bool TestThread::join_within(unsigned long limit_ms) {
  if (!joinable())
    return true;
  if (WaitForSingleObject(kept[slot_].done, limit_ms) != WAIT_OBJECT_0)
    return false;
  std::lock_guard<std::mutex> lock(threads_mutex);
  kept[slot_].busy = false;
  slot_ = -1;
  return true;
}

#endif

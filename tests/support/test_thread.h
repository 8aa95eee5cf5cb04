// A thread of a test, with std::thread's making and joining.
//
// On Windows it is a job given to a thread that the test program makes
// once and keeps until all tests are done. Under 32-bit Wine in qemu (the
// 32-bit program's tests), a thread that ends while other threads of the
// process run crashes the process now and then inside qemu ("uncaught
// target signal 11"): seen within a few dozen short-lived threads, never
// with threads made once and ended one at a time at the end, while the
// others wait. Elsewhere it is a std::thread.
#pragma once

#ifdef _WIN32

#include <functional>

class TestThread {
public:
  TestThread() = default;
  // Runs job on a kept thread that is free, made now if none is.
  template <typename Job>
  explicit TestThread(Job job) : slot_(start(std::function<void()>(std::move(job)))) {}
  TestThread(TestThread &&other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
  TestThread &operator=(TestThread &&other) noexcept;
  TestThread(const TestThread &) = delete;
  TestThread &operator=(const TestThread &) = delete;
  // Like std::thread's, a job never joined ends the program.
  ~TestThread();
  bool joinable() const { return slot_ >= 0; }
  // Waits for the job to return.
  void join();
  // Waits for the job at most limit_ms; true (and joined) when it returned.
  bool join_within(unsigned long limit_ms);

private:
  static int start(std::function<void()> job);
  int slot_ = -1;
};

#else

#include <thread>

using TestThread = std::thread;

#endif

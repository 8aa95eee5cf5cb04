// A call of the test bounded by the test's own time, so that a call that
// never returns fails its test with a message instead of hanging it and
// every test after it.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "support/peer_process.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

// How long a test waits for a call that must return well before it.
constexpr std::chrono::milliseconds CALL_BOUND{20000};

// Runs call on a thread of its own and waits for it at most limit. A call
// still running then is ended with end_it, which must make it return (a
// peer that closes, a socket shut down), and is waited for as long again.
// Returns whether the call returned by itself within limit. A call that
// not even end_it ends would run on beside the later tests, so the test
// program ends there, saying which call did not return.
// With a peer process (peer_process.h) the test makes no threads: the call
// runs here and is only timed, and must end by itself (its peer, in the
// peer process, cuts it off; the peer process bounds the whole program).
inline bool returns_within(std::chrono::milliseconds limit,
                           const std::function<void()> &call,
                           const std::function<void()> &end_it, const char *what) {
  if (peer_process_port() != 0) {
    auto start = std::chrono::steady_clock::now();
    call();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    if (took <= limit)
      return true;
    fprintf(stderr, "%s: the call returned only after %lld ms\n", what,
            (long long)took.count());
    return false;
  }
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread caller([&] {
    call();
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    finished.notify_all();
  });
  bool in_time;
  {
    std::unique_lock<std::mutex> lock(mutex);
    in_time = finished.wait_for(lock, limit, [&] { return done; });
  }
  if (!in_time) {
    end_it();
    std::unique_lock<std::mutex> lock(mutex);
    if (!finished.wait_for(lock, limit, [&] { return done; })) {
      fprintf(stderr,
              "%s: the call did not return within %lld ms, nor after it was ended; "
              "the test program stops here\n",
              what, (long long)limit.count() * 2);
      fflush(stderr);
      TerminateProcess(GetCurrentProcess(), 1);
    }
  }
  caller.join();
  return in_time;
}

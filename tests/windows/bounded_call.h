// A call of the test bounded by the test's own time, so that a call that
// never returns fails its test with a message instead of hanging it and
// every test after it.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "support/test_thread.h"

#include <chrono>
#include <cstdio>
#include <functional>

// How long a test waits for a call that must return well before it.
constexpr std::chrono::milliseconds CALL_BOUND{20000};

// Runs call on a test thread (support/test_thread.h) and waits for it at most limit. A
// call still running then is ended with end_it, which must make it return (a peer that
// closes, a socket shut down), and is waited for as long again. Returns whether the call
// returned by itself within limit. A call that not even end_it ends would run on beside
// the later tests, so the test program ends there, saying which call did not return.
//
// The waits are Windows' own, which the system times: the time-out of a
// std::condition_variable never runs out under 32-bit Wine in qemu
// (support/pause.h says why).
inline bool returns_within(std::chrono::milliseconds limit,
                           const std::function<void()> &call,
                           const std::function<void()> &end_it, const char *what) {
  TestThread caller(call);
  bool in_time = caller.join_within((unsigned long)limit.count());
  if (!in_time) {
    end_it();
    if (!caller.join_within((unsigned long)limit.count())) {
      fprintf(stderr,
              "%s: the call did not return within %lld ms, nor after it was ended; "
              "the test program stops here\n",
              what, (long long)limit.count() * 2);
      fflush(stderr);
      TerminateProcess(GetCurrentProcess(), 1);
    }
  }
  return in_time;
}

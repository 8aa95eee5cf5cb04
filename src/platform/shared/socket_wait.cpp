// The wait in slices that both socket layers use.
#include "socket_wait.h"

#include "exchange_clock.h"
#include "socket_timeouts.h"

#include <atomic>

namespace {

// When the hook last returned; a wait on any thread counts.
std::atomic<long long> hook_returned_ms{0};

} // namespace

void run_wait_hook_when_due(void) {
  if (monotonic_ms() - hook_returned_ms < WAIT_SLICE_MS)
    return;
  if (socket_wait_hook)
    socket_wait_hook();
  hook_returned_ms = monotonic_ms();
}

WaitOutcome wait_in_slices(int limit_ms, WaitProbe probe, void *context) {
  long long start = monotonic_ms();
  for (;;) {
    run_wait_hook_when_due();
    long long now = monotonic_ms();
    long long left = (long long)limit_ms - (now - start);
    if (left <= 0) {
      // The limit has passed, perhaps while the hook ran: one last look
      // takes what has arrived meanwhile.
      int last = probe(context, 0);
      return last > 0 ? WAITED_READY : last < 0 ? WAITED_FAILED : WAITED_TIMED_OUT;
    }
    long long until_hook = WAIT_SLICE_MS - (now - hook_returned_ms);
    long long slice = left < until_hook ? left : until_hook;
    int found = probe(context, slice > 0 ? (int)slice : 0);
    if (found > 0)
      return WAITED_READY;
    if (found < 0)
      return WAITED_FAILED;
  }
}

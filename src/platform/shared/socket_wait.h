// The one rule by which every blocking socket call waits, on both platforms
// (connect, name look-up, send and receive):
//  - the wait goes in slices of at most WAIT_SLICE_MS, and socket_wait_hook
//    runs at least once per slice of wall time, whether or not anything
//    arrived: a reply that keeps coming in pieces never starves the window;
//  - a wait whose limit has passed, the hook's own time included, looks
//    once more without waiting before it reports a time-out, so that what
//    arrived while the hook ran (a modal loop, say) is taken.
// A call that finds its data at once, without waiting, still runs the hook
// when it is due (run_wait_hook_when_due), so that a flood cannot starve
// the window either.
#pragma once

enum WaitOutcome { WAITED_READY, WAITED_TIMED_OUT, WAITED_FAILED };

// Looks whether what a call waits for is there, waiting at most wait_ms for
// it (0: only looks). Returns 1 when it is there (or the call should look
// why it is not), 0 when not yet, -1 when the wait itself failed.
typedef int (*WaitProbe)(void *context, int wait_ms);

// Runs socket_wait_hook when WAIT_SLICE_MS of wall time have passed since
// it last ran.
void run_wait_hook_when_due(void);

// Waits for probe for at most limit_ms by the rule above.
WaitOutcome wait_in_slices(int limit_ms, WaitProbe probe, void *context);

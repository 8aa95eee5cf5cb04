// A pause of the calling thread, for the tests' peers and hooks.
//
// On Windows it is Sleep, which the system times. The C++ library's own
// sleep_for there, like the time-outs of its waits (winpthreads), counts
// the time by the system's tick count, waiting again until that has
// advanced far enough; 32-bit Wine under qemu never advances it (the page
// of shared system data that holds it is a copy there, made when the
// program started), so that such a pause never ends there.
#pragma once

#include <chrono>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <thread>
#endif

// Less than a millisecond only gives the processor up on Windows.
template <typename Rep, typename Period>
void pause_for(std::chrono::duration<Rep, Period> time) {
#ifdef _WIN32
  Sleep((DWORD)std::chrono::duration_cast<std::chrono::milliseconds>(time).count());
#else
  std::this_thread::sleep_for(time);
#endif
}

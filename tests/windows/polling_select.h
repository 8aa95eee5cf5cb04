// A select for the program's layer in the tests under 32-bit Wine in qemu,
// which looks without waiting, again and again after a pause of a
// millisecond, until the time-out. There Wine's own select was
// seen never to return (its thread waiting in the Wine server for good,
// although bytes had arrived); the rule by which the layer waits is the
// same either way. ZQ_UNDER_QEMU, which scripts/wine32-run.sh sets, says
// that the program runs there.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winsock.h>

#include <chrono>
#include <cstdlib>

inline bool under_qemu() {
  static const bool there = getenv("ZQ_UNDER_QEMU") != nullptr;
  return there;
}

// The layer's select: Wine's own, looking without waiting (a time-out of
// 0), again after each pause until the time-out. What is ready is what
// Wine's select says is.
inline int WINAPI polling_select(int nfds, fd_set *readable, fd_set *writable,
                                 fd_set *failed, const PTIMEVAL limit) {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::microseconds(
                      limit ? limit->tv_sec * 1000000LL + limit->tv_usec : 1000000000LL);
  const fd_set wanted_readable = readable ? *readable : fd_set{};
  const fd_set wanted_writable = writable ? *writable : fd_set{};
  const fd_set wanted_failed = failed ? *failed : fd_set{};
  for (;;) {
    timeval now = {0, 0};
    int n = select(nfds, readable, writable, failed, &now);
    if (n != 0 || std::chrono::steady_clock::now() >= deadline)
      return n;
    Sleep(1);
    if (readable)
      *readable = wanted_readable;
    if (writable)
      *writable = wanted_writable;
    if (failed)
      *failed = wanted_failed;
  }
}

/*
 * Provides getaddrinfo replacements: one that sleeps 200 ms before the real look-up, and one that
 * blocks until released and then fails with EAI_AGAIN. Each hanging call notes the release count
 * on entry and waits until it changes, so a release frees only the calls already waiting, and
 * later ones hang again. hanging counts the waiters so that a release can wait for them to leave.
 */
#include "lookup_hooks.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <netdb.h>
#include <thread>

namespace {

constexpr auto RELEASE_WAIT = std::chrono::seconds(5);

std::mutex hang_mutex;
std::condition_variable hang_changed;
int hanging = 0;       // look-ups waiting now
unsigned releases = 0; // release_hanging_lookups calls so far

} // namespace

int slow_getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                     struct addrinfo **res) {
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return getaddrinfo(node, service, hints, res);
}

int hanging_getaddrinfo(const char *, const char *, const struct addrinfo *,
                        struct addrinfo **) {
  std::unique_lock<std::mutex> lock(hang_mutex);
  unsigned release = releases;
  hanging++;
  hang_changed.wait(lock, [&] { return releases != release; });
  hanging--;
  hang_changed.notify_all();
  return EAI_AGAIN;
}

void release_hanging_lookups() {
  std::unique_lock<std::mutex> lock(hang_mutex);
  releases++;
  hang_changed.notify_all();
  // Gives up after RELEASE_WAIT even if some look-ups have not yet returned.
  hang_changed.wait_for(lock, RELEASE_WAIT, [] { return hanging == 0; });
}

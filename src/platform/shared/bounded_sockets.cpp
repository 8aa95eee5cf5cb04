// The socket calls bounded in time, over a platform's SocketLayer.
#include "bounded_sockets.h"

#include "exchange_clock.h"
#include "socket_timeouts.h"
#include "socket_wait.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Leaves cause for WSAGetLastError; returns BOUNDED_CALL_FAILED.
int fail_with(const SocketLayer &layer, int cause) {
  layer.set_last_error(cause);
  return BOUNDED_CALL_FAILED;
}

// Returns result with the cause put back as it was when the call began: a
// step that would have had to wait left one, but the call has succeeded.
int succeed(const SocketLayer &layer, int cause_before, int result) {
  layer.set_last_error(cause_before);
  return result;
}

// What a socket call waits for on its socket.
struct SocketWait {
  const SocketLayer *layer;
  uintptr_t s;
  bool for_write;
};

// The probe of the shared wait rule on a socket.
int socket_ready(void *context, int wait_ms) {
  SocketWait *wait = (SocketWait *)context;
  return wait->layer->wait_ready(wait->s, wait->for_write, wait_ms);
}

// Waits until s can be written (for_write) or read, or limit_ms has passed,
// by the shared wait rule. A failed wait leaves the layer's cause.
WaitOutcome wait_ready(const SocketLayer &layer, uintptr_t s, bool for_write,
                       int limit_ms) {
  SocketWait wait = {&layer, s, for_write};
  return wait_in_slices(limit_ms, socket_ready, &wait);
}

// One name look-up, shared by the caller and the thread that runs it and
// freed by whichever lets go of it last: a caller that gives up leaves the
// thread to finish on its own.
struct LookUp {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  char name[HOST_NAME_SIZE];
  int count = 0;
  int cause = 0;
  char addresses[MAX_HOST_ADDRESSES][IPV4_ADDRESS_SIZE];
};

// The probe of the shared wait rule for a look-up: whether it has finished,
// waiting at most wait_ms for it.
int look_up_finished(void *context, int wait_ms) {
  LookUp *look_up = (LookUp *)context;
  std::unique_lock<std::mutex> lock(look_up->mutex);
  return look_up->finished.wait_for(lock, std::chrono::milliseconds(wait_ms),
                                    [look_up] { return look_up->done; })
             ? 1
             : 0;
}

} // namespace

int bounded_connect(const SocketLayer &layer, uintptr_t s, const void *name,
                    int namelen) {
  const int cause_before = layer.last_error();
  if (layer.start_connect(s, name, namelen) == 0) {
    remember_connection(s);
    return succeed(layer, cause_before, 0);
  }
  if (layer.last_error() != layer.causes.would_block)
    return BOUNDED_CALL_FAILED;
  WaitOutcome ready = wait_ready(layer, s, true, socket_timeouts.connect_ms);
  if (ready == WAITED_TIMED_OUT)
    return fail_with(layer, layer.causes.timed_out);
  if (ready == WAITED_FAILED)
    return BOUNDED_CALL_FAILED;
  int outcome = layer.connect_outcome(s);
  if (outcome == BOUNDED_CALL_FAILED)
    return BOUNDED_CALL_FAILED;
  if (outcome != 0)
    return fail_with(layer, outcome);
  remember_connection(s);
  return succeed(layer, cause_before, 0);
}

int bounded_send(const SocketLayer &layer, uintptr_t s, const char *buf, int len,
                 int flags) {
  if (len < 0 || (len > 0 && !buf))
    return fail_with(layer, layer.causes.bad_address);
  const int cause_before = layer.last_error();
  run_wait_hook_when_due();
  int sent = 0;
  int cause = 0;
  while (sent < len) {
    int n = layer.send_some(s, buf + sent, len - sent, flags);
    if (n > 0) {
      sent += n;
      continue;
    }
    cause = n == BOUNDED_CALL_FAILED ? layer.last_error() : layer.causes.reset;
    if (cause == layer.causes.would_block) {
      WaitOutcome ready = wait_ready(layer, s, true, socket_timeouts.recv_ms);
      if (ready == WAITED_READY)
        continue;
      cause = ready == WAITED_TIMED_OUT ? layer.causes.timed_out : layer.last_error();
    }
    break;
  }
  if (sent > 0 || len == 0)
    return succeed(layer, cause_before, sent);
  return fail_with(layer, cause);
}

int bounded_recv(const SocketLayer &layer, uintptr_t s, char *buf, int len, int flags) {
  if (len <= 0 || !buf)
    return fail_with(layer, layer.causes.bad_address);
  const int cause_before = layer.last_error();
  // A reply that keeps coming never waits, so the hook's turn is taken here.
  run_wait_hook_when_due();
  if (receive_wait_ms(s) == 0) {
    // The exchange has lasted too long: taken as the end.
    layer.set_last_error(layer.causes.timed_out);
    return 0;
  }
  for (;;) {
    int n = layer.recv_some(s, buf, len, flags);
    if (n != BOUNDED_CALL_FAILED)
      return succeed(layer, cause_before, n);
    if (layer.last_error() != layer.causes.would_block)
      return BOUNDED_CALL_FAILED;
    WaitOutcome ready = wait_ready(layer, s, false, receive_wait_ms(s));
    if (ready == WAITED_TIMED_OUT) {
      // Silent for the whole time-out: taken as the end.
      layer.set_last_error(layer.causes.timed_out);
      return 0;
    }
    if (ready == WAITED_FAILED)
      return BOUNDED_CALL_FAILED;
  }
}

int bounded_closesocket(const SocketLayer &layer, uintptr_t s) {
  forget_connection(s);
  return layer.close(s);
}

int bounded_look_up(const SocketLayer &layer, const char *name,
                    char (*addresses)[IPV4_ADDRESS_SIZE]) {
  if (!name || !*name || strlen(name) >= (size_t)HOST_NAME_SIZE) {
    layer.set_last_error(layer.causes.host_not_found);
    return 0;
  }
  std::shared_ptr<LookUp> look_up;
  try {
    look_up = std::make_shared<LookUp>();
    strcpy(look_up->name, name);
    auto resolve = layer.look_up;
    std::thread([look_up, resolve] {
      char found[MAX_HOST_ADDRESSES][IPV4_ADDRESS_SIZE];
      int cause = 0;
      int count = resolve(look_up->name, found, &cause);
      std::lock_guard<std::mutex> lock(look_up->mutex);
      memcpy(look_up->addresses, found, (size_t)count * IPV4_ADDRESS_SIZE);
      look_up->count = count;
      look_up->cause = cause;
      look_up->done = true;
      look_up->finished.notify_all();
    }).detach();
  } catch (const std::exception &) {
    // No memory or no thread to look up on.
    layer.set_last_error(layer.causes.no_buffers);
    return 0;
  }
  WaitOutcome waited =
      wait_in_slices(socket_timeouts.connect_ms, look_up_finished, look_up.get());
  std::lock_guard<std::mutex> lock(look_up->mutex);
  if (waited != WAITED_READY || !look_up->done) {
    layer.set_last_error(layer.causes.timed_out);
    return 0;
  }
  if (look_up->count == 0) {
    layer.set_last_error(look_up->cause);
    return 0;
  }
  memcpy(addresses, look_up->addresses, (size_t)look_up->count * IPV4_ADDRESS_SIZE);
  return look_up->count;
}

/*
 * Replaces entries of posix_socket_calls with lambdas that fail with a chosen errno, cut sends
 * short, interrupt calls or hand back a made-up look-up result, and otherwise pass the call on to
 * socket_calls_below. The lambdas capture nothing, so each inject_* function stores its argument
 * and resets its counters in the file-scope variables below, which the lambdas then read.
 * Injecting the same kind again starts its counters over. inject_socket_fault maps a row of the
 * shared fault table onto these functions. record_sends_and_connects fills two vectors that the
 * accessors at the end hand back by reference.
 */
#include "injected_faults.h"

#include "socket_call_hooks.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

// Upper bound on how long a later send waits for the peer's reset before it sends anyway.
constexpr int RESET_WAIT_MS = 5000;
// inject_address_list keeps at most this many addresses and drops the rest.
constexpr int MAX_ADDRESSES = 4;

int reset_after_chunks = 0;
int chunks_passed = 0;
size_t most_per_send = 0;
int interruption_calls = 0;
int sends_before_reset = 0;
std::vector<size_t> send_lengths;
std::vector<std::string> connect_addresses;
int wait_error = 0;
std::string endless_opening;
size_t endless_given = 0;
// Atomic because stop_endless_recv may run on another thread while the exchange sits inside the
// fake recv.
std::atomic<bool> endless_stopped{false};

// The fake look-up result: one addrinfo and socket address per address.
struct FakeAddresses {
  struct addrinfo entries[MAX_ADDRESSES];
  struct sockaddr_in addresses[MAX_ADDRESSES];
  int count = 0;
};
// The addrinfo entries point into addresses and into each other, so the table stays at one fixed
// place for as long as the look-up hook hands it out.
FakeAddresses fake;

// Follows the POSIX failure convention of errno set and -1 returned; for example,
// fail_with(EMFILE) makes socket look out of descriptors.
int fail_with(int error) {
  errno = error;
  return -1;
}

// Every other call is interrupted.
bool interrupt_now() {
  // One counter is shared by send, recv and poll, so the alternation runs over their combined
  // sequence: the first of them is interrupted (count 0), the next passes, the third is
  // interrupted, and so on.
  return interruption_calls++ % 2 == 0;
}

} // namespace

bool inject_socket_fault(SocketFault fault) {
  switch (fault) {
  case SocketFault::none:
    return true;
  case SocketFault::startup_failure:
    return false;
  case SocketFault::refused_connect:
    inject_refused_connect();
    return true;
  case SocketFault::connect_error_after_wait:
    inject_connect_error_after_wait();
    return true;
  case SocketFault::failed_lookup:
    inject_failed_lookup();
    return true;
  case SocketFault::socket_failure:
    inject_socket_failure();
    return true;
  case SocketFault::nonblocking_failure:
    inject_nonblocking_failure();
    return true;
  case SocketFault::reset_after_first_chunk:
    inject_reset_after(1);
    return true;
  case SocketFault::reset_before_any_chunk:
    inject_reset_after(0);
    return true;
  case SocketFault::sends_of_at_most_7:
    inject_short_sends(7);
    return true;
  case SocketFault::sends_of_at_most_1000:
    inject_short_sends(1000);
    return true;
  case SocketFault::interruptions:
    inject_interruptions();
    return true;
  }
  // Reached only for a value outside the listed enumerators.
  return false;
}

void inject_refused_connect() {
  posix_socket_calls.sys_connect = [](int, const struct sockaddr *, unsigned int) {
    return fail_with(ECONNREFUSED);
  };
}

void inject_connect_never_completes() {
  posix_socket_calls.sys_connect = [](int, const struct sockaddr *, unsigned int) {
    return fail_with(EINPROGRESS);
  };
  posix_socket_calls.sys_poll = [](struct pollfd *, unsigned long, int timeout_ms) {
    // poll with no descriptors just sleeps the given slice and returns 0, so the connect always
    // looks not yet ready, and only the caller's own time-out ends the wait.
    return socket_calls_below.sys_poll(nullptr, 0, timeout_ms);
  };
}

void inject_failing_connect_wait(int error) {
  wait_error = error;
  posix_socket_calls.sys_connect = [](int, const struct sockaddr *, unsigned int) {
    return fail_with(EINPROGRESS);
  };
  posix_socket_calls.sys_poll = [](struct pollfd *, unsigned long, int) {
    return fail_with(wait_error);
  };
}

void inject_failing_read_wait(int error) {
  wait_error = error;
  posix_socket_calls.sys_poll = [](struct pollfd *fds, unsigned long n, int timeout_ms) {
    // Only a poll whose first entry asks for POLLIN fails; write waits such as the one for connect
    // pass through.
    if (n > 0 && (fds[0].events & POLLIN))
      return fail_with(wait_error);
    return socket_calls_below.sys_poll(fds, n, timeout_ms);
  };
}

void inject_endless_recv(const std::string &opening) {
  endless_opening = opening;
  endless_given = 0;
  endless_stopped = false;
  // Every call fills the whole of len, and endless_given carries on across calls; for example, a
  // 10-byte opening read 4 bytes at a time comes out as 4, 4, then 2 opening bytes followed by
  // "xx".
  posix_socket_calls.sys_recv = [](int, void *buf, size_t len, int) -> ssize_t {
    // Once stopped, it returns 0, which a reader takes as the peer having closed.
    if (endless_stopped)
      return 0;
    char *out = (char *)buf;
    for (size_t i = 0; i < len; i++, endless_given++)
      out[i] =
          endless_given < endless_opening.size() ? endless_opening[endless_given] : 'x';
    return (ssize_t)len;
  };
}

void stop_endless_recv() {
  endless_stopped = true;
}

void inject_connect_error_after_wait() {
  posix_socket_calls.sys_connect = [](int, const struct sockaddr *, unsigned int) {
    return fail_with(EINPROGRESS);
  };
  // Reports the socket writable with an error, so the caller goes on to ask SO_ERROR, which the
  // getsockopt hook answers with ECONNREFUSED whatever option is asked for.
  posix_socket_calls.sys_poll = [](struct pollfd *fds, unsigned long, int) {
    fds[0].revents = POLLOUT | POLLERR;
    return 1;
  };
  posix_socket_calls.sys_getsockopt = [](int, int, int, void *value, unsigned int *len) {
    int error = ECONNREFUSED;
    memcpy(value, &error, sizeof(error));
    *len = sizeof(error);
    return 0;
  };
}

void inject_failed_lookup() {
  posix_socket_calls.sys_getaddrinfo = [](const char *, const char *,
                                          const struct addrinfo *,
                                          struct addrinfo **) { return EAI_NONAME; };
}

void inject_socket_failure() {
  posix_socket_calls.sys_socket = [](int, int, int) { return fail_with(EMFILE); };
}

void inject_nonblocking_failure() {
  // Only F_SETFL fails, so reading the flags with F_GETFL still reaches the layer below.
  posix_socket_calls.sys_fcntl = [](int fd, int cmd, long arg) {
    if (cmd == F_SETFL)
      return fail_with(EBADF);
    return socket_calls_below.sys_fcntl(fd, cmd, arg);
  };
}

// With chunks 0 the very first recv fails; a recv that returns 0 or an error does not count as a
// chunk.
void inject_reset_after(int chunks) {
  reset_after_chunks = chunks;
  chunks_passed = 0;
  posix_socket_calls.sys_recv = [](int fd, void *buf, size_t len, int flags) -> ssize_t {
    if (chunks_passed >= reset_after_chunks)
      return fail_with(ECONNRESET);
    ssize_t n = socket_calls_below.sys_recv(fd, buf, len, flags);
    if (n > 0)
      chunks_passed++;
    return n;
  };
}

void inject_short_sends(size_t most) {
  most_per_send = most;
  // A caller sees short counts and has to send the rest itself; for example, a 19-byte request
  // with most 7 takes sends of 7, 7 and 5.
  posix_socket_calls.sys_send = [](int fd, const void *buf, size_t len, int flags) {
    return socket_calls_below.sys_send(fd, buf, len < most_per_send ? len : most_per_send,
                                       flags);
  };
}

void inject_interruptions() {
  interruption_calls = 0;
  posix_socket_calls.sys_connect = [](int fd, const struct sockaddr *addr,
                                      unsigned int len) {
    // The connect really goes to the layer below and is then reported as interrupted, even when it
    // completed, so the connection carries on in the background.
    int result = socket_calls_below.sys_connect(fd, addr, len);
    if (result == 0 || errno == EINPROGRESS)
      return fail_with(EINTR);
    return result;
  };
  posix_socket_calls.sys_send = [](int fd, const void *buf, size_t len,
                                   int flags) -> ssize_t {
    if (interrupt_now())
      return fail_with(EINTR);
    return socket_calls_below.sys_send(fd, buf, len, flags);
  };
  posix_socket_calls.sys_recv = [](int fd, void *buf, size_t len, int flags) -> ssize_t {
    if (interrupt_now())
      return fail_with(EINTR);
    return socket_calls_below.sys_recv(fd, buf, len, flags);
  };
  posix_socket_calls.sys_poll = [](struct pollfd *fds, unsigned long n, int timeout_ms) {
    if (interrupt_now())
      return fail_with(EINTR);
    return socket_calls_below.sys_poll(fds, n, timeout_ms);
  };
}

void inject_wait_for_reset_after_first_send() {
  sends_before_reset = 0;
  posix_socket_calls.sys_send = [](int fd, const void *buf, size_t len, int flags) {
    // The first send passes at once (count 0). Each later one polls in 20 ms slices until POLLERR
    // or POLLHUP shows up or RESET_WAIT_MS runs out, and then sends regardless.
    if (sends_before_reset++ > 0) {
      struct pollfd p = {fd, POLLIN, 0};
      auto end =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(RESET_WAIT_MS);
      while (std::chrono::steady_clock::now() < end) {
        p.revents = 0;
        if (socket_calls_below.sys_poll(&p, 1, 20) > 0 &&
            (p.revents & (POLLERR | POLLHUP)))
          break;
      }
    }
    return socket_calls_below.sys_send(fd, buf, len, flags);
  };
}

void inject_address_list(const std::vector<std::string> &addresses) {
  // Starting from a fresh table leaves every ai_next null, so the last linked entry ends the
  // chain.
  fake = FakeAddresses();
  for (const std::string &text : addresses) {
    if (fake.count == MAX_ADDRESSES)
      break;
    int i = fake.count++;
    fake.addresses[i].sin_family = AF_INET;
    inet_pton(AF_INET, text.c_str(), &fake.addresses[i].sin_addr);
    fake.entries[i].ai_family = AF_INET;
    fake.entries[i].ai_socktype = SOCK_STREAM;
    fake.entries[i].ai_addrlen = sizeof(struct sockaddr_in);
    fake.entries[i].ai_addr = (struct sockaddr *)&fake.addresses[i];
    if (i > 0)
      fake.entries[i - 1].ai_next = &fake.entries[i];
  }
  posix_socket_calls.sys_getaddrinfo = [](const char *node, const char *service,
                                          const struct addrinfo *hints,
                                          struct addrinfo **res) {
    // Passed on first, so that the bookkeeping counts the look-up.
    struct addrinfo *real = nullptr;
    if (socket_calls_below.sys_getaddrinfo(node, service, hints, &real) == 0)
      socket_calls_below.sys_freeaddrinfo(real);
    *res = fake.count > 0 ? &fake.entries[0] : nullptr;
    return fake.count > 0 ? 0 : EAI_NONAME;
  };
  // The fake list lives in the static table rather than in allocated memory, so every freeaddrinfo
  // is made a no-op.
  posix_socket_calls.sys_freeaddrinfo = [](struct addrinfo *) {};
}

void record_sends_and_connects() {
  send_lengths.clear();
  connect_addresses.clear();
  posix_socket_calls.sys_send = [](int fd, const void *buf, size_t len, int flags) {
    // Records the length asked for, before any later hook shortens it.
    send_lengths.push_back(len);
    return socket_calls_below.sys_send(fd, buf, len, flags);
  };
  posix_socket_calls.sys_connect = [](int fd, const struct sockaddr *addr,
                                      unsigned int len) {
    // A non-IPv4 address is recorded as "?".
    char text[INET_ADDRSTRLEN] = "?";
    if (addr->sa_family == AF_INET)
      inet_ntop(AF_INET, &((const struct sockaddr_in *)addr)->sin_addr, text,
                sizeof(text));
    connect_addresses.push_back(text);
    return socket_calls_below.sys_connect(fd, addr, len);
  };
}

const std::vector<size_t> &recorded_send_lengths() {
  // The reference is to the live vector, so sends made after this call still change what the
  // caller sees.
  return send_lengths;
}

const std::vector<std::string> &recorded_connect_addresses() {
  return connect_addresses;
}

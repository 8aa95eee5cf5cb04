/*
 * Runs http_get against a test peer and gathers what it left behind: the buffer, the log file,
 * captured error output and whether sockets and the socket library were released. SetUp gives each
 * test a scratch directory, short socket timeouts and logging on, and installs bookkeeping that
 * TearDown removes. exchange clears that bookkeeping before each call and reads it afterwards.
 * exchange_within runs exchange on a thread of its own and calls end_it when it has not ended in
 * time.
 */
#include "exchange_fixture.h"

#include "app/http_get.h"
#include "socket_call_hooks.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

constexpr WORD VERSION_1_1 = MAKEWORD(1, 1);
constexpr unsigned char BUFFER_FILL = 0xA5;

std::string read_text(const std::string &name) {
  Bytes bytes = read_file(name);
  return std::string(bytes.begin(), bytes.end());
}

// Whether the exchange left the socket library as it found it: started
// once here before the exchange, it must now end exactly once more. Leaves
// the library ended either way.
bool library_balanced() {
  // The first cleanup matches the start in exchange and must succeed; the second must fail. If
  // http_get left a start of its own, both succeed, and the loop ends the rest.
  int first = WSACleanup();
  int second = WSACleanup();
  while (WSACleanup() == 0) {
  }
  return first == 0 && second == SOCKET_ERROR;
}

} // namespace

std::string direct_request(const std::string &target) {
  return "GET " + target + "\r\n";
}

std::string proxy_request(const std::string &target) {
  return "GET " + target + " HTTP/1.1\r\n\r\n";
}

void ExchangeTest::SetUp() {
  scratch_ = std::make_unique<ScratchDirectory>();
  socket_timeouts = {TEST_TIMEOUT_MS, TEST_TIMEOUT_MS, EXCHANGE_TIMEOUT_MS};
  launch_options.proxy_mode = 0;
  launch_options.log_exchange = 1;
  install_bookkeeping();
}

void ExchangeTest::TearDown() {
  remove_bookkeeping();
  scratch_.reset();
}

ExchangeOutcome ExchangeTest::exchange(const ExchangeCall &call) {
  ExchangeOutcome out;
  // The log is seeded with known text, so the text read afterwards shows whether the exchange
  // touched it.
  write_file(EXCHANGE_LOG_NAME, PREVIOUS_LOG);
  socket_book = SocketBook();
  client_bytes_taken = 0;

  // The buffer lives on the heap at its exact size, so that the sanitizer
  // build catches a write past its end.
  std::vector<char> buffer((size_t)call.buffer_size, (char)BUFFER_FILL);
  if (!buffer.empty()) {
    // The old text is cut to leave room for its terminator: size 4 with "abcdef" gives "abc" and a
    // zero byte. Later bytes keep BUFFER_FILL, so writes there show. Size 0 skips this.
    size_t text = std::min(call.old_text.size(), buffer.size() - 1);
    memcpy(buffer.data(), call.old_text.data(), text);
    buffer[text] = '\0';
  }
  out.buffer_before = buffer;

  WSADATA data;
  WSAStartup(VERSION_1_1, &data);
  ::testing::internal::CaptureStderr();
  // With null_buffer, the size is still passed along with the null pointer.
  out.result = http_get(call.null_buffer ? nullptr : buffer.data(), call.buffer_size,
                        call.host.c_str(), call.port, call.target.c_str());
  out.error_output = ::testing::internal::GetCapturedStderr();
  bool balanced = library_balanced();

  out.buffer = buffer;
  out.log_exists = file_exists(EXCHANGE_LOG_NAME);
  out.log = read_text(EXCHANGE_LOG_NAME);
  if (!socket_book.open_sockets.empty())
    out.release_problem += " a socket was left open;";
  if (socket_book.stray_closes != 0)
    out.release_problem += " a descriptor was closed that was not open;";
  if (!balanced)
    out.release_problem += " WSAStartup and WSACleanup did not balance;";
  out.released = out.release_problem.empty();
  return out;
}

BoundedOutcome ExchangeTest::exchange_within(const ExchangeCall &call, int wait_ms,
                                             const std::function<void()> &end_it) {
  using Clock = std::chrono::steady_clock;
  BoundedOutcome bounded;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread caller([&] {
    Clock::time_point start = Clock::now();
    ExchangeOutcome outcome = exchange(call);
    long long elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
            .count();
    std::lock_guard<std::mutex> lock(mutex);
    bounded.outcome = outcome;
    bounded.elapsed_ms = elapsed;
    done = true;
    finished.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    // False only when wait_ms passed before done was set.
    bounded.ended_in_time =
        finished.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return done; });
  }
  // The thread holds references to these locals, so it is joined even after a time-out. end_it has
  // to make the exchange return, or the join waits until it does.
  if (!bounded.ended_in_time)
    end_it();
  caller.join();
  return bounded;
}

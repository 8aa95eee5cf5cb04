// The common ground of the HTTP exchange tests: a scratch working directory
// (for "log.html"), the bookkeeping socket hooks, launch options and
// time-outs put back after each test, and one call of http_get with
// everything around it observed.
#pragma once

#include "app/launch_options.h"
#include "app/registration.h"
#include "support/http_cases.h"
#include "support/saved_settings.h"
#include "support/test_files.h"
#include "winsock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the log file holds before each exchange.
inline const std::string PREVIOUS_LOG = "<p>the previous exchange</p>\n";

struct ExchangeCall {
  std::string host = "127.0.0.1";
  int32_t port = 0;
  std::string target = "/score/zq.txt";
  int32_t buffer_size = RECEIVE_BUFFER_SIZE;
  bool null_buffer = false;
  // The NUL-terminated text that the buffer holds on entry; the rest of the
  // buffer is filled with 0xA5.
  std::string old_text = "old text";
};

struct ExchangeOutcome {
  int32_t result = 0;
  std::vector<char> buffer_before; // as it was on entry
  std::vector<char> buffer;        // as http_get left it
  bool log_exists = false;
  std::string log;
  // Every socket made was closed once, and WSAStartup and WSACleanup
  // balanced.
  bool released = false;
  std::string release_problem;
  // What the exchange wrote on standard error.
  std::string error_output;
};

// An exchange that ran under a wait of the test's own.
struct BoundedOutcome {
  ExchangeOutcome outcome;
  // The call returned by itself within the wait; else the test ended it.
  bool ended_in_time = false;
  // How long the call took, from before the connection to its return.
  long long elapsed_ms = 0;
};

class ExchangeTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Writes PREVIOUS_LOG to "log.html", calls http_get as described and
  // observes the outcome. The socket hooks' book starts afresh.
  ExchangeOutcome exchange(const ExchangeCall &call);
  // The same on a thread of its own, waited for at most wait_ms. A call
  // still running then is ended with end_it, which must make it return (a
  // peer that closes, a look-up that answers), and is reported as not
  // ended in time; so a missing time-out fails the test instead of
  // hanging it.
  BoundedOutcome exchange_within(const ExchangeCall &call, int wait_ms,
                                 const std::function<void()> &end_it);

  // Short time-outs for tests that wait for them on purpose.
  static constexpr int SHORT_TIMEOUT_MS = 300;
  // Long enough for any loopback exchange, short enough not to hang a run.
  static constexpr int TEST_TIMEOUT_MS = 10000;

private:
  SavedSettings saved_;
  std::unique_ptr<ScratchDirectory> scratch_;
};

// The request bytes of each form for a target.
std::string direct_request(const std::string &target);
std::string proxy_request(const std::string &target);

// Rows of command lines and the launch options each leaves, checked the
// same way by the unit tests and the bad-input tests.
#pragma once

#include "app/launch_options.h"
#include "support/program_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

struct CommandLineCase {
  const char *what;
  std::string text;
  std::string host;
  int32_t port;
  int32_t proxy_mode;
  int32_t log_exchange;
};

// Parses the row's text over launch options reset to DEFAULT_PORT and
// default_host, the rest of the host field filled with 'Z' so that a host
// not ended within its field shows, and compares the options with the row.
inline void expect_command_line(const CommandLineCase &c, const char *default_host) {
  reset_program_state();
  launch_options.port = DEFAULT_PORT;
  memset(launch_options.host, 'Z', sizeof(launch_options.host));
  strcpy(launch_options.host, default_host);
  parse_command_line(c.text.c_str());
  ASSERT_NE(memchr(launch_options.host, 0, sizeof(launch_options.host)), nullptr)
      << c.what << ": host not ended within its field";
  EXPECT_EQ(std::string(launch_options.host), c.host) << c.what;
  EXPECT_EQ(launch_options.port, c.port) << c.what;
  EXPECT_EQ(launch_options.proxy_mode, c.proxy_mode) << c.what;
  EXPECT_EQ(launch_options.log_exchange, c.log_exchange) << c.what;
}

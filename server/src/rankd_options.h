// zq-rankd's options: the command line, over the environment that gives
// the defaults (ZQ_DATA_DIR, ZQ_SCORE_DIR, ZQ_STORE, ZQ_STORE_READ through
// service_paths.h; ZQ_WORKERS and ZQ_WAL_LIMIT_MB here).
#pragma once

#include "service_paths.h"

#include <cstdint>
#include <string>

constexpr int DEFAULT_WORKERS = 32;
constexpr int64_t DEFAULT_WAL_LIMIT_MB = 64;

struct Settings {
  ServicePaths paths;
  int workers = DEFAULT_WORKERS;
  std::string socket_path;
  std::string log_path;
  int64_t wal_limit_mb = DEFAULT_WAL_LIMIT_MB;
  bool restart = false;
};

// Filled by read_options before any thread starts; only read afterwards.
extern Settings settings;

// Reads the environment and then the command line into settings; --help
// prints the usage and ends the process. false when an option is unknown
// or lacks its value, or a setting is out of its range or missing.
bool read_options(int argc, char **argv);

// The usage and what the settings must be, on standard error, after
// read_options refused them.
void print_option_rules();

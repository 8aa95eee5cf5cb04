// zq-rankd's command line: each option sets one field of settings, over
// what the environment gave; the ranges are checked once everything is
// read.
#include "rankd_options.h"

#include "page_query.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Workers must fall between 1 and this; it is checked only after everything is read, and
// print_option_rules quotes the same constant.
constexpr int MAX_WORKERS = 256;
constexpr int64_t MAX_WAL_LIMIT_MB = 1 << 20;

const char *USAGE = "usage: zq-rankd [--data DIR] [--score DIR] [--store LOCATION] "
                    "[--read-store LOCATION] [--workers N] [--socket PATH] [--log FILE] "
                    "[--wal-limit MB] [--restart]\n";

} // namespace

Settings settings;

bool read_options(int argc, char **argv) {
  service_paths_from_environment(settings.paths);
  if (const char *w = getenv("ZQ_WORKERS"))
    settings.workers = atoi(w);
  if (const char *limit = getenv("ZQ_WAL_LIMIT_MB"))
    settings.wal_limit_mb = small_number(limit);
  // Options are read after the environment, so any option overrides its variable, and a later
  // repeat of an option overrides an earlier one.
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      fputs(USAGE, stdout);
      exit(0);
    }
    // --restart is the only option that takes no value.
    if (a == "--restart") {
      settings.restart = true;
      continue;
    }
    // Every other option needs a following argument: a trailing "--data" returns false before its
    // name is even compared.
    if (i + 1 >= argc)
      return false;
    // The ++i consumes the value, so an argument such as "--score" placed here is taken as the
    // data folder, not read as an option.
    std::string value = argv[++i];
    if (a == "--data")
      settings.paths.data_dir = value;
    else if (a == "--score")
      settings.paths.score_dir = value;
    else if (a == "--store")
      settings.paths.store_location = value;
    else if (a == "--read-store")
      settings.paths.read_store_location = value;
    else if (a == "--workers")
      settings.workers = (int)small_number(value);
    else if (a == "--socket")
      settings.socket_path = value;
    else if (a == "--log")
      settings.log_path = value;
    else if (a == "--wal-limit")
      settings.wal_limit_mb = small_number(value);
    else
      return false;
  }
  // Checked only once at the end, so "--workers 0 --workers 4" is accepted.
  return settings.workers >= 1 && settings.workers <= MAX_WORKERS &&
         settings.wal_limit_mb >= 1 && settings.wal_limit_mb <= MAX_WAL_LIMIT_MB &&
         !settings.paths.data_dir.empty() && !settings.paths.score_dir.empty();
}

void print_option_rules() {
  fputs(USAGE, stderr);
  fprintf(stderr,
          "zq-rankd: the data and score folders must be named (--data, "
          "--score or ZQ_DATA_DIR, ZQ_SCORE_DIR); workers 1 to %d; "
          "--wal-limit 1 to %lld MB\n",
          MAX_WORKERS, (long long)MAX_WAL_LIMIT_MB);
}

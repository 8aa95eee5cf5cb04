// zq-admin: the ranking service's operator command.
//   zq-admin [--data DIR] [--score DIR] [--store LOCATION] COMMAND
//     init        create the store and the folders, write the page; leaves
//                 the marker as it is (closed when there is none)
//     open        registrations open: the marker reads "*zq*00"
//     close       registrations closed: the marker reads "closed"
//     status      open or closed, how many registrations and names
//     list [N]    the newest N registrations (default 20), names as UTF-8
//     remove ID   delete one registration and rewrite the page
//     rebuild     rewrite the page and ranking.json from the store
//     backup FILE copy the SQLite store, consistent and in seconds while
//                 registrations arrive, into FILE, which must not exist
// The folders and the store default to ZQ_DATA_DIR, ZQ_SCORE_DIR and
// ZQ_STORE, as for the responder. N and ID are decimal numbers from 1 on;
// anything else is refused with the usage line (exit status 2).
#include "acceptance_marker.h"
#include "ranking_page.h"
#include "registration_store.h"
#include "service_paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int DEFAULT_LIST_LENGTH = 20;
constexpr size_t MAX_NUMBER_DIGITS = 18; // below 2^63

constexpr const char USAGE[] = "usage: zq-admin [--data DIR] [--score DIR] "
                               "[--store LOCATION] "
                               "init|open|close|status|list [N]|remove ID|rebuild|"
                               "backup FILE\n";

int usage(const std::string &problem = "") {
  if (!problem.empty())
    fprintf(stderr, "zq-admin: %s\n", problem.c_str());
  fputs(USAGE, stderr);
  return 2;
}

int fail(const std::string &what) {
  fprintf(stderr, "zq-admin: %s\n", what.c_str());
  return 1;
}

// A decimal number from 1 on, digits only; -1 for anything else.
int64_t positive_number(const std::string &text) {
  if (text.empty() || text.size() > MAX_NUMBER_DIGITS ||
      text.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  int64_t n = strtoll(text.c_str(), nullptr, 10);
  return n >= 1 ? n : -1;
}

// The store copied into file, which is made here and never overwritten:
// an earlier backup stays as it is. The copy holds the store as it was
// at one moment; registrations that arrive meanwhile are stored and not in it.
int backup(RegistrationStore &store, const std::string &file) {
  std::string error;
  if (strcmp(store.kind(), "sqlite") != 0) {
    store.backup(file, error);
    return fail(error);
  }
  // Only the store's account reads the copy, as it alone reads the store.
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return fail(file + ": " +
                (errno == EEXIST ? std::string("exists; a backup never overwrites a file")
                                 : std::string(strerror(errno))));
  close(fd);
  if (!store.backup(file, error)) {
    unlink(file.c_str());
    return fail("backup into " + file + " failed: " + error);
  }
  printf("the store is copied into %s\n", file.c_str());
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  ServicePaths paths;
  service_paths_from_environment(paths);
  std::vector<std::string> words;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      fputs(USAGE, stdout);
      return 0;
    }
    if (a == "--data" || a == "--score" || a == "--store") {
      if (i + 1 >= argc)
        return usage(a + " needs a value");
      (a == "--data"    ? paths.data_dir
       : a == "--score" ? paths.score_dir
                        : paths.store_location) = argv[++i];
    } else if (a.rfind("--", 0) == 0) {
      return usage("unknown option " + a);
    } else {
      words.push_back(a);
    }
  }
  if (words.empty())
    return usage();
  const std::string &command = words[0];
  const size_t arguments = words.size() - 1;
  int64_t number = DEFAULT_LIST_LENGTH;
  if (command == "list" && arguments <= 1) {
    if (arguments == 1 && (number = positive_number(words[1])) < 0)
      return usage("list takes a count from 1 on, not \"" + words[1] + "\"");
  } else if (command == "remove" && arguments == 1) {
    if ((number = positive_number(words[1])) < 0)
      return usage("remove takes an entry number from 1 on, not \"" + words[1] + "\"");
  } else if (command == "backup") {
    if (arguments != 1 || words[1].empty())
      return usage("backup takes one file name");
  } else if (command == "remove" || command == "list") {
    return usage(command == "list" ? "list takes at most one count"
                                   : "remove takes one entry number");
  } else if (command != "init" && command != "open" && command != "close" &&
             command != "status" && command != "rebuild") {
    return usage("unknown command \"" + command + "\"");
  } else if (arguments != 0) {
    return usage(command + " takes no argument");
  }
  if (paths.data_dir.empty() || paths.score_dir.empty())
    return fail(
        "name the folders with --data and --score, or ZQ_DATA_DIR and ZQ_SCORE_DIR");

  std::string error;
  std::error_code ec;
  std::filesystem::create_directories(paths.data_dir, ec);
  std::filesystem::create_directories(paths.score_dir, ec);
  if (command == "open" || command == "close") {
    if (!set_registrations_open(paths.score_dir, paths.data_dir, command == "open",
                                error))
      return fail(error);
    printf("registrations %s\n", command == "open" ? "open" : "closed");
    // The page says so too: rewritten here at once (the responder would
    // within a second).
    int64_t shown = 0;
    std::unique_ptr<RegistrationStore> store = open_store(paths.store(), error);
    if (!store ||
        !write_ranking_files(*store, paths.data_dir, paths.score_dir, shown, error))
      fprintf(stderr, "zq-admin: the page is not rewritten: %s\n", error.c_str());
    return 0;
  }

  std::unique_ptr<RegistrationStore> store = open_store(paths.store(), error);
  if (!store)
    return fail(error);
  if (command == "backup")
    return backup(*store, words[1]);
  int64_t changes = 0;
  if (command == "init" || command == "rebuild") {
    std::string marker = paths.score_dir + "/" + MARKER_FILE_NAME;
    if (command == "init" && !std::filesystem::exists(marker) &&
        !set_registrations_open(paths.score_dir, paths.data_dir, false, error))
      return fail(error);
    if (!write_ranking_files(*store, paths.data_dir, paths.score_dir, changes, error)) {
      // On a full disk at start, the pages that are there go on being
      // served; the responder rewrites them once there is space again.
      if (command == "init" &&
          std::filesystem::exists(paths.score_dir + "/" + RANKING_PAGE_FILE_NAME)) {
        fprintf(stderr, "zq-admin: %s; the existing pages are kept\n", error.c_str());
        return 0;
      }
      return fail(error);
    }
    return 0;
  }
  if (command == "status") {
    StoreTotals totals;
    if (!store->totals(totals, error))
      return fail(error);
    printf("registrations %s\n%lld registration%s stored from %lld name%s (%s store)\n",
           registrations_open(paths.score_dir) ? "open" : "closed",
           (long long)totals.registrations, totals.registrations == 1 ? "" : "s",
           (long long)totals.names, totals.names == 1 ? "" : "s", store->kind());
    return 0;
  }
  if (command == "list") {
    std::vector<StoredRegistration> rows;
    if (!store->latest(number, rows, error))
      return fail(error);
    printf("id\treceived (UTC)\taddress\tstamp\trecord 1\trecord 2\trecord 3\tname\t"
           "comment\n");
    for (const StoredRegistration &row : rows) {
      const Registration &r = row.registration;
      printf("%lld\t%s\t%s\t%s\t%u\t%u\t%u\t%s\t%s\n", (long long)row.id,
             row.received_at.c_str(), row.remote_address.c_str(), r.stamp.c_str(),
             r.records[0], r.records[1], r.records[2], cp932_to_utf8(r.name).c_str(),
             cp932_to_utf8(r.comment).c_str());
    }
    return 0;
  }
  // remove
  if (!store->remove(number, error) ||
      !write_ranking_files(*store, paths.data_dir, paths.score_dir, changes, error))
    return fail(error);
  printf("removed entry %lld\n", (long long)number);
  return 0;
}

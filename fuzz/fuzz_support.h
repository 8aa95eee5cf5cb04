// Shared by the fuzz targets: FUZZ_CHECK for invariants, and for the targets
// that touch files a scratch directory of their own, made once per process on
// /dev/shm when there is one (the many small writes then cost little) and
// removed again at exit.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fuzz_scratch {

inline std::string &directory() {
  static std::string path;
  return path;
}

inline void remove_directory() {
  std::error_code ignored;
  std::filesystem::remove_all(directory(), ignored);
}

// Changes into the process's scratch directory, making it on first use.
inline void enter() {
  if (!directory().empty())
    return;
  char pattern_shm[] = "/dev/shm/zq-fuzz-XXXXXX";
  char pattern_tmp[] = "/tmp/zq-fuzz-XXXXXX";
  const char *made = mkdtemp(pattern_shm);
  if (!made)
    made = mkdtemp(pattern_tmp);
  if (!made || chdir(made) != 0) {
    perror("scratch directory");
    abort();
  }
  directory() = made;
  atexit(remove_directory);
}

// Replaces the named file with size bytes of data.
inline void write_whole_file(const char *name, const unsigned char *data, size_t size) {
  FILE *f = fopen(name, "wb");
  if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0) {
    perror(name);
    abort();
  }
}

// Makes the input the named file in the scratch directory, for a target
// that loads a file; false, making nothing, when the input is longer than
// max_size (the loader would read only its start anyway).
inline bool input_as_file(const char *name, const unsigned char *data, size_t size,
                          size_t max_size) {
  if (size > max_size)
    return false;
  enter();
  write_whole_file(name, data, size);
  return true;
}

} // namespace fuzz_scratch

// Stops the run with a message when an invariant fails; libFuzzer keeps
// the input that made it fail.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition);  \
      abort();                                                                           \
    }                                                                                    \
  } while (0)

// Whether s is well-formed UTF-8: every lead byte followed by its
// continuation bytes, none cut off at the end.
inline bool valid_utf8(const std::string &s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = (unsigned char)s[i];
    size_t n = c < 0x80         ? 1
               : (c >> 5) == 6  ? 2
               : (c >> 4) == 14 ? 3
               : (c >> 3) == 30 ? 4
                                : 0;
    if (n == 0 || i + n > s.size())
      return false;
    for (size_t k = 1; k < n; k++)
      if (((unsigned char)s[i + k] >> 6) != 2)
        return false;
    i += n;
  }
  return true;
}

// Reading and switching the acceptance marker.
#include "acceptance_marker.h"

#include "atomic_file.h"

#include <cstdio>
#include <cstring>

bool registrations_open(const std::string &score_dir) {
  FILE *f = fopen((score_dir + "/" + MARKER_FILE_NAME).c_str(), "rb");
  if (!f)
    return false;
  char start[ACCEPTED_MARKER_LENGTH];
  size_t n = fread(start, 1, sizeof(start), f);
  fclose(f);
  return n == sizeof(start) && memcmp(start, ACCEPTED_MARKER, sizeof(start)) == 0;
}

bool set_registrations_open(const std::string &score_dir, const std::string &work_dir,
                            bool open, std::string &error) {
  // A marker that says so already is left alone: starting the service on
  // a full disk needs no new file.
  std::string wanted = open ? MARKER_OPEN_TEXT : MARKER_CLOSED_TEXT;
  if (FILE *f = fopen((score_dir + "/" + MARKER_FILE_NAME).c_str(), "rb")) {
    char now[64];
    size_t n = fread(now, 1, sizeof(now), f);
    fclose(f);
    if (std::string(now, n) == wanted)
      return true;
  }
  return replace_file(score_dir + "/" + MARKER_FILE_NAME,
                      open ? MARKER_OPEN_TEXT : MARKER_CLOSED_TEXT, work_dir, error);
}

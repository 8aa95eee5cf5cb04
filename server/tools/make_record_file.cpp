// zq-make-record-file: writes a sample record file "zq.sav" as the game
// would, for demonstrations and trials of the ranking service, and for the
// fuzz targets' seeds.
//   zq-make-record-file [-o FILE] [-r V1,V2,V3] [-n NUMBER] [-t "YYYY-MM-DD hh:mm:ss"]
//                       [-w Y,M,DOW,D,h,m,s,ms] [-m MAGIC]
// Defaults: zq.sav, records 5432,6789,9876, number 1, the current local time,
// the game's magic number. -w gives the eight stamp time words as the file
// holds them; -m another magic number (the check words follow its byte 0).
// The layout is the tool's own: files/record_file.h.
#include "record_file_maker.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

int usage() {
  fprintf(stderr, "usage: zq-make-record-file [-o FILE] [-r V1,V2,V3] [-n NUMBER] "
                  "[-t \"YYYY-MM-DD hh:mm:ss\"] [-w Y,M,DOW,D,h,m,s,ms] [-m MAGIC]\n");
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  std::string output = "zq.sav";
  unsigned long records[RECORD_SLOT_COUNT] = {5432, 6789, 9876};
  unsigned long number = 1;
  unsigned long magic = RECORD_FILE_MAGIC;
  time_t now = time(nullptr);
  struct tm when;
  localtime_r(&now, &when);
  unsigned time_words[STAMP_TIME_WORDS] = {
      (unsigned)when.tm_year + 1900, (unsigned)when.tm_mon + 1,
      (unsigned)when.tm_wday,        (unsigned)when.tm_mday,
      (unsigned)when.tm_hour,        (unsigned)when.tm_min,
      (unsigned)when.tm_sec,         0};

  for (int i = 1; i < argc; i++) {
    if (i + 1 >= argc)
      return usage();
    const char *value = argv[++i];
    if (!strcmp(argv[i - 1], "-o"))
      output = value;
    else if (!strcmp(argv[i - 1], "-r")) {
      if (sscanf(value, "%lu,%lu,%lu", &records[0], &records[1], &records[2]) != 3)
        return usage();
    } else if (!strcmp(argv[i - 1], "-n"))
      number = strtoul(value, nullptr, 0);
    else if (!strcmp(argv[i - 1], "-m"))
      magic = strtoul(value, nullptr, 0);
    else if (!strcmp(argv[i - 1], "-t")) {
      unsigned *w = time_words;
      if (sscanf(value, "%u-%u-%u %u:%u:%u", &w[STAMP_YEAR], &w[STAMP_MONTH],
                 &w[STAMP_DAY], &w[STAMP_HOUR], &w[STAMP_MINUTE], &w[STAMP_SECOND]) != 6)
        return usage();
      w[STAMP_DAY_OF_WEEK] = 0; // carried by the file, read by nobody
    } else if (!strcmp(argv[i - 1], "-w")) {
      unsigned *w = time_words;
      if (sscanf(value, "%u,%u,%u,%u,%u,%u,%u,%u", &w[0], &w[1], &w[2], &w[3], &w[4],
                 &w[5], &w[6], &w[7]) != STAMP_TIME_WORDS)
        return usage();
    } else
      return usage();
  }

  RecordFileContents contents{};
  contents.magic = (uint32_t)magic;
  for (int slot = 0; slot < RECORD_SLOT_COUNT; slot++)
    contents.values[slot] = (uint32_t)records[slot];
  contents.stamp_number = (uint32_t)number;
  for (int i = 0; i < STAMP_TIME_WORDS; i++)
    contents.stamp_time[i] = (uint16_t)time_words[i];
  if (!write_record_file(output.c_str(), contents)) {
    perror(output.c_str());
    return 1;
  }
  return 0;
}

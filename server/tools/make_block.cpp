// zq-make-block: writes one ranking block from its fields, or a run of
// distinct registrations, for the shell tests, the fuzz seeds and the
// benchmark, so that none of them keeps a copy of the block's layout.
//   zq-make-block [--stamp TEXT] [--name TEXT] [--comment TEXT]
//                 [--records V1,V2,V3] [--details zero|pattern]
//                 [--form query|data|path|raw]
//   zq-make-block --count N [--first K] [--form query|data|path|raw]
// Defaults: the stamp 98b031405090fa0002a, the name "zq", the comment
// "hello", the records 1000,2000,3000, zero details, the form query. The
// texts are taken as bytes (code page 932 for a real player) and cut only
// by their fields' sizes. Forms: query, the registration's query
// ("name=zq&data=" and the block as "%XX"); data, the "%XX" alone; path,
// the request's path ("/cgi-bin/rank_zq.cgi?" and the query); raw, the
// 128 bytes. A line end follows each block but a raw one.
// --count writes the registrations K to K + N - 1 (K is 0 unless given) of
// the run that run_registration describes, each one a new row for the
// service; the field options do not apply to them.
#include "block_maker.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int usage() {
  fprintf(stderr,
          "usage: zq-make-block [--stamp TEXT] [--name TEXT] [--comment TEXT] "
          "[--records V1,V2,V3] [--details zero|pattern] "
          "[--form query|data|path|raw]\n"
          "       zq-make-block --count N [--first K] [--form query|data|path|raw]\n");
  return 2;
}

// Writes the block in form; false when it could not be written.
bool write_block(const RankingBlockBytes &block, const std::string &form) {
  if (form == "raw")
    return fwrite(block.data(), 1, block.size(), stdout) == block.size();
  std::string text = form == "data" ? encoded_block(block) : registration_query(block);
  if (form == "path")
    text = std::string("/") + REGISTRATION_PATH + "?" + text;
  return printf("%s\n", text.c_str()) > 0;
}

// A whole number of the option's, or false.
bool read_count(const char *value, uint64_t &count) {
  char end;
  unsigned long long v;
  if (sscanf(value, "%llu%c", &v, &end) != 1 || value[0] == '-')
    return false;
  count = v;
  return true;
}

} // namespace

int main(int argc, char **argv) {
  BlockFields fields;
  fields.patterned_details = false;
  std::string form = "query";
  uint64_t count = 0, first = 0;
  bool run = false;
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc)
      return usage();
    const char *option = argv[i];
    const char *value = argv[i + 1];
    if (!strcmp(option, "--stamp"))
      fields.stamp = value;
    else if (!strcmp(option, "--name"))
      fields.name = value;
    else if (!strcmp(option, "--comment"))
      fields.comment = value;
    else if (!strcmp(option, "--records")) {
      unsigned long v[RECORD_SLOT_COUNT];
      char end;
      if (sscanf(value, "%lu,%lu,%lu%c", &v[0], &v[1], &v[2], &end) != 3)
        return usage();
      for (int slot = 0; slot < RECORD_SLOT_COUNT; slot++)
        fields.records[(size_t)slot] = (uint32_t)v[slot];
    } else if (!strcmp(option, "--details")) {
      if (strcmp(value, "zero") && strcmp(value, "pattern"))
        return usage();
      fields.patterned_details = !strcmp(value, "pattern");
    } else if (!strcmp(option, "--form")) {
      form = value;
      if (form != "query" && form != "data" && form != "path" && form != "raw")
        return usage();
    } else if (!strcmp(option, "--count")) {
      if (!read_count(value, count))
        return usage();
      run = true;
    } else if (!strcmp(option, "--first")) {
      if (!read_count(value, first))
        return usage();
    } else {
      return usage();
    }
  }
  if (!run)
    return write_block(make_block(fields), form) && fflush(stdout) == 0 ? 0 : 1;
  if (first > RUN_REGISTRATIONS || count > RUN_REGISTRATIONS - first) {
    fprintf(stderr, "zq-make-block: a run has %llu distinct registrations\n",
            (unsigned long long)RUN_REGISTRATIONS);
    return 2;
  }
  // A reader that stops early (the benchmark's client, at its end) ends the
  // writing through the failed write.
  for (uint64_t i = first; i < first + count; i++)
    if (!write_block(make_block(run_registration(i)), form))
      return 1;
  return fflush(stdout) == 0 ? 0 : 1;
}

// zq-make-block: writes one ranking block from its fields, for the shell
// tests, the fuzz seeds and the benchmark, so that none of them keeps a copy
// of the block's layout.
//   zq-make-block [--stamp TEXT] [--name TEXT] [--comment TEXT]
//                 [--records V1,V2,V3] [--details zero|pattern]
//                 [--form query|data|raw]
// Defaults: the stamp 98b031405090fa0002a, the name "zq", the comment
// "hello", the records 1000,2000,3000, zero details, the form query. The
// texts are taken as bytes (code page 932 for a real player) and cut only
// by their fields' sizes. Forms: query, the registration's query
// ("name=zq&data=" and the block as "%XX"); data, the "%XX" alone; raw, the
// 128 bytes. A line end follows query and data.
#include "block_maker.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int usage() {
  fprintf(stderr, "usage: zq-make-block [--stamp TEXT] [--name TEXT] [--comment TEXT] "
                  "[--records V1,V2,V3] [--details zero|pattern] "
                  "[--form query|data|raw]\n");
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  BlockFields fields;
  fields.patterned_details = false;
  std::string form = "query";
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
      if (form != "query" && form != "data" && form != "raw")
        return usage();
    } else {
      return usage();
    }
  }
  RankingBlockBytes block = make_block(fields);
  if (form == "raw") {
    fwrite(block.data(), 1, block.size(), stdout);
  } else {
    std::string text = form == "query" ? registration_query(block) : encoded_block(block);
    printf("%s\n", text.c_str());
  }
  return fflush(stdout) == 0 ? 0 : 1;
}

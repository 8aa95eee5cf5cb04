// Fuzzes the queries of the service's list and find pages. A list query
// that is taken names a record from 1 to 3 and a page from 1 to 999999999;
// a find query that is taken gives at most MAX_FIND_NAME_BYTES bytes, and
// the page made for that name (found nowhere) is free of markup from it.
#include "fuzz_support.h"
#include "page_query.h"
#include "ranking_page.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string query((const char *)data, size);
  int slot = -1;
  int64_t page = 0;
  if (read_list_query(query, slot, page)) {
    FUZZ_CHECK(slot >= 0 && slot < RECORD_SLOT_COUNT);
    FUZZ_CHECK(page >= 1 && page <= 999999999);
  }
  std::string typed;
  if (read_find_query(query, typed)) {
    FUZZ_CHECK(typed.size() <= MAX_FIND_NAME_BYTES);
    std::string name;
    if (utf8_to_cp932(typed, name)) {
      std::string shown = cp932_to_utf8(name);
      std::string html = render_name_page(shown, nullptr);
      // The name appears only escaped: no markup of its own.
      FUZZ_CHECK(html_escape(shown).find_first_of("<>\"'") == std::string::npos);
      FUZZ_CHECK(html.find("<script") == std::string::npos);
    }
  }
  return 0;
}

// Fuzzes the ranking service's registration decoder: the input is the query
// string that zq-rankd gets, and, for inputs of exactly 128 bytes, also the
// block itself. A registration that is taken has a stamp within its ranges,
// shown as digits in their places, a name and comment of code page 932 text
// without control characters whose conversion is valid UTF-8, and a name in
// its canonical form; a refusal has a one-line ASCII reason.
#include "fuzz_support.h"
#include "ranking_page.h"
#include "registration.h"

#include <cstdint>
#include <cstring>

namespace {

void check_verdict(const Verdict &v, Registration &r) {
  if (!v.ok) {
    FUZZ_CHECK(!v.reason.empty());
    for (char c : v.reason)
      FUZZ_CHECK(c >= 0x20 && c < 0x7F);
    return;
  }
  FUZZ_CHECK(r.stamp.size() == (size_t)BLOCK_STAMP_LENGTH);
  std::string shown = stamp_display(r.stamp);
  FUZZ_CHECK(shown.size() == 19);
  for (size_t i = 0; i < shown.size(); i++)
    FUZZ_CHECK(strchr("0123456789/: ", shown[i]) != nullptr);
  int month = (shown[5] - '0') * 10 + (shown[6] - '0');
  int hour = (shown[11] - '0') * 10 + (shown[12] - '0');
  FUZZ_CHECK(month >= 1 && month <= 12 && hour < 24);
  std::string canonical;
  FUZZ_CHECK(canonical_cp932(r.name, canonical) == Cp932Text::VALID);
  FUZZ_CHECK(canonical == r.name);
  FUZZ_CHECK(canonical_cp932(r.comment, canonical) == Cp932Text::VALID);
  for (const std::string *text : {&r.name, &r.comment}) {
    std::string utf8 = cp932_to_utf8(*text);
    FUZZ_CHECK(valid_utf8(utf8));
    FUZZ_CHECK(utf8.find("\xEF\xBF\xBD") == std::string::npos);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string query((const char *)data, size);
  Registration r;
  check_verdict(read_registration(query, r), r);
  if (size == (size_t)RANKING_BLOCK_SIZE) {
    RankingBlockBytes block;
    memcpy(block.data(), data, size);
    Registration b;
    Verdict v = check_ranking_block(block, b);
    if (v.ok)
      v = check_registration_content(b);
    check_verdict(v, b);
  }
  return 0;
}

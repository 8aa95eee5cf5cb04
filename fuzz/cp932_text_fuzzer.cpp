// Fuzzes the conversion of a player's code page 932 bytes to UTF-8 and its
// escaping for the page and ranking.json: the UTF-8 is always valid and
// free of control characters, the HTML escape leaves no markup character,
// and the JSON escape makes a valid JSON string. The page and ranking.json
// made from an entry with these bytes as name and comment keep them so.
#include "fuzz_support.h"
#include "ranking_page.h"

#include <cstdint>
#include <cstring>

namespace {

// The inside of a JSON string: no raw quote, backslash only before a valid
// escape, no control character.
bool valid_json_string_body(const std::string &s) {
  for (size_t i = 0; i < s.size(); i++) {
    unsigned char c = (unsigned char)s[i];
    if (c < 0x20 || c == '"')
      return false;
    if (c == '\\') {
      if (i + 1 >= s.size())
        return false;
      char e = s[++i];
      if (e == 'u') {
        for (int k = 1; k <= 4; k++)
          if (i + k >= s.size() || !strchr("0123456789abcdefABCDEF", s[i + k]))
            return false;
        i += 4;
      } else if (!strchr("\"\\/bfnrt", e)) {
        return false;
      }
    }
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string bytes((const char *)data, size);
  std::string utf8 = cp932_to_utf8(bytes);
  FUZZ_CHECK(valid_utf8(utf8));
  for (char c : utf8)
    FUZZ_CHECK((unsigned char)c >= 0x20 && c != 0x7F);
  std::string html = html_escape(utf8);
  FUZZ_CHECK(html.find_first_of("<>\"'") == std::string::npos);
  FUZZ_CHECK(valid_utf8(html));
  std::string json = json_escape(utf8);
  FUZZ_CHECK(valid_json_string_body(json));
  FUZZ_CHECK(valid_utf8(json));
  std::string canonical;
  if (canonical_cp932(bytes, canonical) == Cp932Text::VALID) {
    // The canonical form is its own canonical form, and the same text.
    std::string again;
    FUZZ_CHECK(canonical_cp932(canonical, again) == Cp932Text::VALID);
    FUZZ_CHECK(again == canonical);
    FUZZ_CHECK(cp932_to_utf8(canonical) == utf8);
  }
  // A whole page and ranking.json with these bytes as name and comment.
  PageSnapshot snapshot;
  RankedEntry e;
  e.rank = 1;
  e.id = 1;
  e.name = bytes;
  e.comment = bytes;
  e.stamp = "98b031405090fa0002a";
  e.value = 1;
  snapshot.rankings[0].push_back(e);
  std::string page = render_ranking_page(snapshot, 0);
  FUZZ_CHECK(valid_utf8(page));
  FUZZ_CHECK(page.find("<script") == std::string::npos);
  std::string whole = render_ranking_json(snapshot, 0);
  FUZZ_CHECK(valid_utf8(whole));
  return 0;
}

// Reading the pages' queries.
#include "page_query.h"

#include "registration.h"

#include <cstdlib>

// Nine digits keep the value below 10^9, so atoll cannot overflow; a leading zero is refused, so
// "0" and "01" both give -1.
int64_t small_number(const std::string &text) {
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos || text[0] == '0')
    return -1;
  return atoll(text.c_str());
}

// Only the first '&' splits the query, so "record=2&page=3&x" leaves "3&x" as the page text, which
// small_number refuses.
bool read_list_query(const std::string &query, int &slot, int64_t &page) {
  std::string record_text, page_text = "1";
  size_t amp = query.find('&');
  std::string first = query.substr(0, amp);
  if (first.rfind("record=", 0) == 0)
    record_text = first.substr(7);
  if (amp != std::string::npos) {
    std::string second = query.substr(amp + 1);
    // A second part without "page=" leaves page_text empty, which gives -1 and a refusal.
    page_text = second.rfind("page=", 0) == 0 ? second.substr(5) : "";
  }
  int64_t record = small_number(record_text);
  page = small_number(page_text);
  if (record < 1 || record > RECORD_SLOT_COUNT || page < 1)
    return false;
  // The record's number, 1 to 3, becomes its slot, 0 to 2: "record=3" gives slot 2 and page 1.
  slot = (int)record - 1;
  return true;
}

namespace {

// A form field's value: "+" is a space, "%XX" a byte; false when malformed.
bool form_decode(const std::string &value, std::string &out) {
  out.clear();
  for (size_t i = 0; i < value.size(); i++) {
    if (value[i] == '+') {
      out += ' ';
    } else if (value[i] == '%') {
      // At least two characters must follow '%', so "%4" at the end is refused.
      if (i + 2 >= value.size())
        return false;
      int high = hex_value(value[i + 1]), low = hex_value(value[i + 2]);
      if (high < 0 || low < 0)
        return false;
      out += (char)(high << 4 | low);
      i += 2;
    } else {
      out += value[i];
    }
  }
  return true;
}

} // namespace

bool read_find_query(const std::string &query, std::string &typed) {
  // The size limit applies to the decoded bytes, and a decoded "%26" may still put an '&' into the
  // name.
  return query.rfind("name=", 0) == 0 && query.find('&') == std::string::npos &&
         form_decode(query.substr(5), typed) && typed.size() <= MAX_FIND_NAME_BYTES;
}

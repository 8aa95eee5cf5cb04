// Reading the status line.
#include "net/status_line.h"

#include <cstring>

namespace {

constexpr const char VERSION_1_0[] = "HTTP/1.0";
constexpr const char VERSION_1_1[] = "HTTP/1.1";

} // namespace

bool has_status_version(const char *text, int32_t length) {
  return length >= STATUS_VERSION_LENGTH &&
         (memcmp(text, VERSION_1_1, STATUS_VERSION_LENGTH) == 0 ||
          memcmp(text, VERSION_1_0, STATUS_VERSION_LENGTH) == 0);
}

int http_status_code(const char *reply, int32_t length) {
  // The length check covers every byte read below, up to index 11. The version, then a space at
  // index 8, must match before any digit is read.
  if (length < STATUS_PREFIX_LENGTH || !has_status_version(reply, length) ||
      reply[STATUS_VERSION_LENGTH] != ' ')
    return 0;
  int code = 0;
  // Indices 9 to 11 hold the three digits: "HTTP/1.1 503" builds 5, 50, 503. A non-digit gives 0,
  // so 0 never stands for a real code.
  for (int i = STATUS_VERSION_LENGTH + 1; i < STATUS_PREFIX_LENGTH; i++) {
    if (reply[i] < '0' || reply[i] > '9')
      return 0;
    code = code * 10 + (reply[i] - '0');
  }
  return code;
}

bool failing_status(int code) {
  // Exactly 400 through 599 count as failing.
  return code >= FIRST_FAILING_STATUS && code < FIRST_UNKNOWN_STATUS;
}

// Code page 932 measured in bytes.
#include "cp932_bytes.h"

namespace {

constexpr size_t DOUBLE_BYTE = 2;

} // namespace

bool cp932_is_lead_byte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

size_t cp932_fit(const char *text, size_t length, size_t limit) {
  size_t end = 0;
  while (end < length) {
    // A lead byte in the last position counts as one byte, so text is never read past length.
    // Example: limit 3 over lead, trail, lead, trail gives 2.
    size_t step = cp932_is_lead_byte((unsigned char)text[end]) && end + 1 < length
                      ? DOUBLE_BYTE
                      : 1;
    if (end + step > limit)
      break;
    end += step;
  }
  return end;
}

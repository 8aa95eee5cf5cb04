// The rule by which an edit takes text.
#include "edit_input.h"

namespace {

constexpr uint32_t FIRST_PRINTABLE = 0x20;
constexpr uint32_t DELETE_CHARACTER = 0x7F;

} // namespace

bool edit_drops_control(uint32_t code_point) {
  return code_point < FIRST_PRINTABLE || code_point == DELETE_CHARACTER;
}

size_t edit_room(size_t limit, size_t kept_bytes) {
  // Kept text over the limit would wrap the unsigned subtraction, hence the 0.
  return kept_bytes >= limit ? 0 : limit - kept_bytes;
}

bool EditInsertion::take(uint32_t code_point, size_t cp932_size) {
  // The test is room - used rather than used + size, so EDIT_ROOM_UNBOUNDED cannot overflow. A
  // refused character only sets left_out, so later ones are still judged.
  if (edit_drops_control(code_point) || cp932_size == 0 || cp932_size > room - used) {
    left_out = true;
    return false;
  }
  used += cp932_size;
  return true;
}

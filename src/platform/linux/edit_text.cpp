// What an edit takes of a text, with UTF-8 characters measured through
// iconv.
#include "edit_text.h"

#include "codepage.h"
#include "edit_input.h"

namespace {

constexpr char REPLACEMENT_CHARACTER_UTF8[] = "\xEF\xBF\xBD"; // U+FFFD

// The code point of one whole UTF-8 character; a broken byte gives its own
// value, which is never a control character's (0x80 and up).
uint32_t code_point_of(const std::string &character) {
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(character.data());
  switch (character.size()) {
  case 1:
    return bytes[0];
  case 2:
    return ((uint32_t)(bytes[0] & 0x1F) << 6) | (bytes[1] & 0x3F);
  case 3:
    return ((uint32_t)(bytes[0] & 0x0F) << 12) | ((uint32_t)(bytes[1] & 0x3F) << 6) |
           (bytes[2] & 0x3F);
  default:
    return ((uint32_t)(bytes[0] & 0x07) << 18) | ((uint32_t)(bytes[1] & 0x3F) << 12) |
           ((uint32_t)(bytes[2] & 0x3F) << 6) | (bytes[3] & 0x3F);
  }
}

// The character of a code page 932 pair, as UTF-8; false when the code page
// does not map it.
bool utf8_of_pair(const std::string &pair, std::string &out) {
  out = cp932_to_utf8(pair);
  return out != REPLACEMENT_CHARACTER_UTF8;
}

} // namespace

bool cp932_of_character(const std::string &utf8_character, std::string &out) {
  if (!utf8_to_cp932(utf8_character, out))
    return false;
  if (cp932_to_utf8(out) == utf8_character)
    return true;
  out.clear();
  return false;
}

std::string admit_edit_input(const std::string &utf8, size_t room, bool *left_out) {
  EditInsertion insertion(room);
  std::string admitted;
  for (const std::string &character : utf8_characters(utf8)) {
    if (insertion.full()) {
      insertion.left_out = true;
      break;
    }
    std::string converted;
    cp932_of_character(character, converted);
    if (insertion.take(code_point_of(character), converted.size()))
      admitted += converted;
  }
  if (left_out)
    *left_out = insertion.left_out;
  return admitted;
}

std::string program_edit_text(const std::string &cp932) {
  // The bytes stay as they are: a single byte is a character of its own,
  // also one that the code page leaves unassigned (0x80, 0xA0, 0xFD-0xFF),
  // as Windows reads them; a pair stays when the code page maps it.
  EditInsertion insertion(EDIT_ROOM_UNBOUNDED);
  std::string shown;
  for (size_t i = 0; i < cp932.size();) {
    bool lead = cp932_is_lead_byte((unsigned char)cp932[i]);
    std::string character = cp932.substr(i, lead ? 2 : 1);
    i += character.size();
    std::string utf8;
    size_t size = character.size();
    if (lead && (size < 2 || !utf8_of_pair(character, utf8)))
      size = 0; // a lone lead byte, or a pair that the code page does not map
    if (insertion.take((unsigned char)character[0], size))
      shown += character;
  }
  return shown;
}

std::string cp932_of_holdable(const std::string &utf8) {
  std::string held;
  for (const std::string &character : utf8_characters(utf8)) {
    std::string converted;
    if (cp932_of_character(character, converted))
      held += converted;
  }
  return held;
}

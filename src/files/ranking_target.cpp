// Building the registration target: "http://" (the caller's), the ranking
// host, the CGI path and the block, each byte as "%XX".
#include "files/ranking_target.h"

#include "files/identity.h"
#include "files/ranking_protocol.h"
#include "files/record_file.h"
#include "platform.h"

#include <cstdio>
#include <cstring>

namespace {

// Mode 4 of _access asks for read permission; a file that is missing or unreadable fails it.
constexpr int ACCESS_READ = 4;
constexpr const char HEX_DIGITS[] = "0123456789ABCDEF";

int stamp_word(int word) {
  return image_word(record_file_image.bytes, RECORD_STAMP_TIME_OFFSET + 2 * word);
}

// Formats the stamp into the block from offset 0. Out-of-range fields make
// the text longer than 19 characters (34 at most, NUL included).
void format_stamp(unsigned char *block) {
  uint32_t number = image_dword(record_file_image.bytes, RECORD_STAMP_NUMBER_OFFSET);
  // The bound keeps even an overlong stamp inside the block.
  snprintf((char *)block + BLOCK_STAMP_OFFSET, RANKING_BLOCK_SIZE, STAMP_TEXT,
           stamp_word(STAMP_YEAR) % 100, (unsigned)stamp_word(STAMP_MONTH),
           stamp_word(STAMP_DAY), stamp_word(STAMP_HOUR), stamp_word(STAMP_MINUTE),
           stamp_word(STAMP_SECOND),
           (unsigned)(stamp_word(STAMP_MILLISECONDS) & STAMP_MILLISECONDS_MASK),
           (unsigned)(number & STAMP_NUMBER_MASK));
}

} // namespace

int build_ranking_target(char *target, const char *host) {
  if (_access(RECORD_FILE_NAME, ACCESS_READ) != 0)
    return 0;
  // The host and CGI path go in first so that encode_record_file can append the block after them.
  join_path(target, host, RANKING_CGI_PATH);
  return encode_record_file(target, RECORD_FILE_NAME);
}

void join_path(char *destination, const char *base, const char *relative) {
  size_t n = strlen(base);
  // Copying n + 1 bytes brings the NUL along, so an empty base yields the empty text.
  memmove(destination, base, n + 1);
  if (n == 0)
    return;
  // For example, host "a.b" gives "a.b/" while "a.b/" stays as it is, so no second slash is added.
  if (destination[n - 1] != '/')
    destination[n++] = '/';
  strcpy(destination + n, relative);
}

int encode_record_file(char *target, const char *file_name) {
  if (!load_record_file(file_name))
    return 0;

  unsigned char block[RANKING_BLOCK_SIZE];
  memset(block, 0, sizeof(block));

  // Cut to the block's fields: 15 bytes and a NUL fill the 16-byte name, 31 and a NUL the 32-byte
  // comment.
  player_identity.name[NAME_MAX_LENGTH] = '\0';
  player_identity.comment[COMMENT_MAX_LENGTH] = '\0';

  format_stamp(block);
  // Byte 19 is the stamp's terminator whatever length snprintf produced.
  block[BLOCK_STAMP_OFFSET + BLOCK_STAMP_LENGTH] = 0;
  strcpy((char *)block + BLOCK_NAME_OFFSET, player_identity.name);
  strcpy((char *)block + BLOCK_COMMENT_OFFSET, player_identity.comment);

  uint32_t sum = 0;
  for (int slot = 0; slot < RECORD_SLOT_COUNT; slot++) {
    int at = RECORD_SLOTS_OFFSET + slot * RECORD_SLOT_SIZE;
    memcpy(block + BLOCK_VALUES_OFFSET + slot * RECORD_VALUE_SIZE,
           record_file_image.bytes + at + RECORD_SLOT_VALUE_OFFSET, RECORD_VALUE_SIZE);
    sum += image_dword(record_file_image.bytes, at + RECORD_SLOT_VALUE_OFFSET);
    memcpy(block + BLOCK_DETAILS_OFFSET + slot * RECORD_DETAIL_SIZE,
           record_file_image.bytes + at + RECORD_SLOT_DETAIL_OFFSET, RECORD_DETAIL_SIZE);
  }
  // The sum wraps at 32 bits; records that sum to 0 leave nothing to send.
  if (sum == 0)
    return 0;

  // Appends after the joined path; each byte becomes three characters, 0x3A giving "%3A", 384 in
  // all.
  char *out = target + strlen(target);
  for (int i = 0; i < RANKING_BLOCK_SIZE; i++) {
    *out++ = '%';
    *out++ = HEX_DIGITS[block[i] >> 4];
    *out++ = HEX_DIGITS[block[i] & 0x0F];
  }
  *out = '\0';
  return 1;
}

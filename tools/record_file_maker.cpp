/*
 * Builds a record file image in memory and writes it to disk. make_record_file_image zeroes the
 * buffer, then fills the magic, slots, stamp and, last, the two check words; write_record_file
 * saves it with one fwrite.
 */
#include "record_file_maker.h"

#include <cstdio>
#include <cstring>

namespace {

// Stores value little-endian, low byte first, so 0x1234 becomes 0x34, 0x12.
void put_word(unsigned char *image, int offset, uint16_t value) {
  image[offset] = (unsigned char)(value & 0xFF);
  image[offset + 1] = (unsigned char)(value >> 8);
}

// Low half goes at offset and high half at offset + 2, giving four little-endian bytes.
void put_dword(unsigned char *image, int offset, uint32_t value) {
  put_word(image, offset, (uint16_t)(value & 0xFFFF));
  put_word(image, offset + 2, (uint16_t)(value >> 16));
}

} // namespace

void make_record_file_image(const RecordFileContents &contents, unsigned char *image) {
  // Zeroing first leaves every byte not written below at 0.
  memset(image, 0, RECORD_FILE_SIZE);
  put_dword(image, RECORD_MAGIC_OFFSET, contents.magic);
  for (int slot = 0; slot < RECORD_SLOT_COUNT; slot++) {
    int at = RECORD_SLOTS_OFFSET + slot * RECORD_SLOT_SIZE;
    put_dword(image, at + RECORD_SLOT_VALUE_OFFSET, contents.values[slot]);
    for (int i = 0; i < RECORD_DETAIL_SIZE; i++)
      image[at + RECORD_SLOT_DETAIL_OFFSET + i] = (unsigned char)(0x10 * (slot + 1) + i);
  }
  put_dword(image, RECORD_STAMP_NUMBER_OFFSET, contents.stamp_number);
  for (int i = 0; i < STAMP_TIME_WORDS; i++)
    put_word(image, RECORD_STAMP_TIME_OFFSET + 2 * i, contents.stamp_time[i]);
  // Both check words are computed from image[0] as already filled above.
  put_word(image, RECORD_CHECK_A_OFFSET, record_check_a(image[0]));
  put_word(image, RECORD_CHECK_B_OFFSET, record_check_b(image[0]));
}

int write_record_file(const char *file_name, const RecordFileContents &contents) {
  unsigned char image[RECORD_FILE_SIZE];
  make_record_file_image(contents, image);
  FILE *file = fopen(file_name, "wb");
  if (!file)
    return 0;
  bool written = fwrite(image, 1, sizeof image, file) == sizeof image;
  // The file is closed even after a short write; success needs both a full write and a clean
  // close.
  return fclose(file) == 0 && written ? 1 : 0;
}

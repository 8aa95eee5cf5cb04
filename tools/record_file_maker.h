// Writes record files as the game does, for the programs around the tool
// that need one: the sample maker for the ranking service, the benchmarks
// and the fuzz seeds. The tool itself only reads record files
// (record_file.h), and its tests write theirs on their own as an
// independent check of the layout.
#pragma once

#include "files/ranking_protocol.h"
#include "files/record_file.h"

#include <cstdint>

constexpr int STAMP_TIME_WORDS = STAMP_MILLISECONDS + 1;

struct RecordFileContents {
  uint32_t magic;
  uint32_t values[RECORD_SLOT_COUNT];
  uint32_t stamp_number;
  uint16_t stamp_time[STAMP_TIME_WORDS]; // in StampTimeWord order
};

// Fills the 844-byte image: the magic, each slot's value and 16 detail
// bytes (0x10 * (slot + 1) + i), the stamp, and the check words that
// byte 0 asks for; every other byte 0.
void make_record_file_image(const RecordFileContents &contents, unsigned char *image);

// Writes the image of contents to the named file; 1 on success, else 0.
int write_record_file(const char *file_name, const RecordFileContents &contents);

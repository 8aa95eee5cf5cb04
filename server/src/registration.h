// Reading a registration out of the ranking CGI's query: the percent-encoded
// 128-byte block and the checks it must pass before anything is stored.
//
// This is the server's own reader of the block. It shares only the layout
// constants with the program that writes blocks, so that a round trip
// between the two checks both.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/ranking_protocol.h"

typedef std::array<unsigned char, RANKING_BLOCK_SIZE> RankingBlockBytes;

// One registration as the block carries it. name and comment are the
// player's bytes (code page 932), without their NUL.
struct Registration {
  std::string stamp; // 19 characters
  std::string name;
  std::string comment;
  std::array<uint32_t, RECORD_SLOT_COUNT> records;
  std::array<unsigned char, RECORD_SLOT_COUNT * RECORD_DETAIL_SIZE> details;
  RankingBlockBytes block; // the whole block, as received
};

// The outcome of a check: ok, or the reason for refusing, one line of
// ASCII without a line end.
struct Verdict {
  bool ok;
  std::string reason;
};

// Decodes REGISTRATION_QUERY_PREFIX and 384 characters of "%XX" into block. Upper-
// and lower-case hexadecimal digits are both taken.
Verdict decode_registration_query(std::string_view query, RankingBlockBytes &block);

// Checks a decoded block against the layout (ranking_protocol.h) and, when
// it passes, fills registration:
//   the stamp    digits where STAMP_TEXT prints them (STAMP_*_PLACE:
//                decimal, or lower-case hexadecimal), then a 0 byte
//   the name     NAME_MIN_LENGTH to NAME_MAX_LENGTH bytes, its NUL, zeros
//   the comment  0 to COMMENT_MAX_LENGTH bytes, its NUL, zeros after it
//   the records  three little-endian 32-bit values whose sum, wrapping at
//                32 bits, is not 0
// The detail bytes are carried as they are.
Verdict check_ranking_block(const RankingBlockBytes &block, Registration &registration);

// What the service publishes must be valid, beyond the block's layout:
//   the stamp's month 1 to 12, a day that its month has in its year
//   (stamp_year, Gregorian leap years), hour 0 to 23, minute and second
//   0 to 59, milliseconds 0 to 999;
//   name and comment code page 932 text without control characters.
// On success the name is made canonical (canonical_cp932), so that the two
// byte forms of one text are one player.
Verdict check_registration_content(Registration &registration);

// All three steps: the query of a request to the ranking CGI.
Verdict read_registration(std::string_view query, Registration &registration);

// The value of one hexadecimal digit (either case), or -1.
int hex_value(char c);

// The stamp's year: it carries the year mod 100, read as 1969 to 2068 (as
// strptime's %y does).
int stamp_year(std::string_view stamp);

// How many days month (1 to 12) has in year, in the Gregorian calendar:
// February has 29 in years divisible by 4, except centuries not divisible
// by 400.
int days_in_month(int year, int month);

// The stamp's date and time for people, "YYYY/MM/DD hh:mm:ss", and for
// programs, "YYYY-MM-DDThh:mm:ss". The stamp must have passed the check.
std::string stamp_display(std::string_view stamp);
std::string stamp_iso(std::string_view stamp);

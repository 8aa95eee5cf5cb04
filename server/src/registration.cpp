// The ranking CGI's reader of the percent-encoded block.
#include "registration.h"

#include "cp932_text.h"

#include <cstdio>
#include <cstring>

namespace {

// This is the first byte after the stamp, which must be 0.
constexpr int STAMP_END_OFFSET = BLOCK_STAMP_OFFSET + BLOCK_STAMP_LENGTH; // byte 19

// The stamp's fields in the order of their places.
constexpr StampPlace STAMP_PLACES[] = {
    STAMP_YEAR_PLACE,   STAMP_MONTH_PLACE,  STAMP_DAY_PLACE,          STAMP_HOUR_PLACE,
    STAMP_MINUTE_PLACE, STAMP_SECOND_PLACE, STAMP_MILLISECONDS_PLACE, STAMP_NUMBER_PLACE,
};

// The base of the digit at a place of the stamp: 10 or 16.
int stamp_digit_base(int place) {
  // A place outside every listed field is checked as a decimal digit.
  for (const StampPlace &field : STAMP_PLACES)
    if (place >= field.offset && place < field.offset + field.digits)
      return field.base;
  return 10;
}

bool is_stamp_digit(int base, unsigned char c) {
  if (c >= '0' && c <= '9')
    return true;
  // Only lower-case letters count in base-16 places, so "0A" is refused where "0a" passes.
  return base == 16 && c >= 'a' && c <= 'f';
}

// The value of a stamp field whose digits passed the block's check.
int stamp_value(std::string_view stamp, const StampPlace &place) {
  int value = 0;
  // This relies on the block check, so hex_value never returns -1 here. Base-16 digits "0a" give
  // 10.
  for (int i = 0; i < place.digits; i++)
    value = value * place.base + hex_value(stamp[(size_t)(place.offset + i)]);
  return value;
}

// Little-endian: the bytes 01 02 00 00 give 0x0201, i.e. 513.
uint32_t read_le32(const unsigned char *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
         (uint32_t)p[3] << 24;
}

Verdict refuse(const char *format, int a = 0, int b = 0) {
  char line[128];
  // The reason is cut by snprintf to at most 127 characters, keeping it one line.
  snprintf(line, sizeof(line), format, a, b);
  return {false, line};
}

// Reads a NUL-terminated text of at most max_length bytes from a field of
// field_size bytes whose bytes after the NUL must all be zero.
Verdict read_text_field(const unsigned char *field, int field_size, const char *what,
                        int min_length, int max_length, std::string &text) {
  // The first NUL within the field ends the text. If there is none, the text fills the field with
  // no terminator and is refused.
  const void *nul = memchr(field, 0, (size_t)field_size);
  if (!nul)
    return refuse(what[0] == 'n' ? "name has no NUL in its %d bytes"
                                 : "comment has no NUL in its %d bytes",
                  field_size);
  int length = (int)((const unsigned char *)nul - field);
  if (length < min_length || length > max_length) {
    // Builds a format with the field name and range filled in, leaving %d for the length. A 1-byte
    // name with a range of 2 to 15 gives "name is 1 bytes, not 2 to 15".
    char format[80];
    snprintf(format, sizeof(format), "%s is %%d bytes, not %d to %d", what, min_length,
             max_length);
    return refuse(format, length);
  }
  // Every byte after the NUL must be 0, so each text has exactly one block form.
  for (int i = length + 1; i < field_size; i++)
    if (field[i] != 0) {
      char format[80];
      snprintf(format, sizeof(format), "%s field byte %%d after the NUL is not 0", what);
      return refuse(format, i);
    }
  text.assign((const char *)field, (size_t)length);
  return {true, ""};
}

} // namespace

int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

Verdict decode_registration_query(std::string_view query, RankingBlockBytes &block) {
  constexpr std::string_view prefix = REGISTRATION_QUERY_PREFIX;
  if (query.substr(0, prefix.size()) != prefix)
    return refuse("query does not begin with " RANKING_QUERY_PREFIX_TEXT);
  std::string_view data = query.substr(prefix.size());
  // The exact length guarantees that every 3 * i + 2 index below stays inside data.
  if (data.size() != (size_t)ENCODED_BLOCK_LENGTH)
    return refuse("data is %d characters, not %d", (int)data.size(),
                  ENCODED_BLOCK_LENGTH);
  for (int i = 0; i < RANKING_BLOCK_SIZE; i++) {
    const char *at = data.data() + 3 * i;
    int high = hex_value(at[1]);
    int low = hex_value(at[2]);
    // Both digits are read before the '%' test; this is fine because the length check keeps them
    // in range.
    if (at[0] != '%' || high < 0 || low < 0)
      return refuse("block byte %d is not %% and two hexadecimal digits", i);
    block[(size_t)i] = (unsigned char)(high << 4 | low);
  }
  return {true, ""};
}

Verdict check_ranking_block(const RankingBlockBytes &block, Registration &registration) {
  const unsigned char *b = block.data();
  for (int i = 0; i < BLOCK_STAMP_LENGTH; i++)
    if (!is_stamp_digit(stamp_digit_base(i), b[BLOCK_STAMP_OFFSET + i]))
      return refuse(stamp_digit_base(i) == 10
                        ? "stamp character %d is not a decimal digit"
                        : "stamp character %d is not a lower-case hexadecimal digit",
                    i);
  if (b[STAMP_END_OFFSET] != 0)
    return refuse("block byte %d after the stamp is not 0", STAMP_END_OFFSET);

  Registration r;
  Verdict v = read_text_field(b + BLOCK_NAME_OFFSET, BLOCK_NAME_SIZE, "name",
                              NAME_MIN_LENGTH, NAME_MAX_LENGTH, r.name);
  if (!v.ok)
    return v;
  v = read_text_field(b + BLOCK_COMMENT_OFFSET, BLOCK_COMMENT_SIZE, "comment", 0,
                      COMMENT_MAX_LENGTH, r.comment);
  if (!v.ok)
    return v;

  // The sum wraps at 32 bits. Three zero records, i.e. no time anywhere, are refused.
  uint32_t sum = 0;
  for (int slot = 0; slot < RECORD_SLOT_COUNT; slot++) {
    r.records[(size_t)slot] =
        read_le32(b + BLOCK_VALUES_OFFSET + slot * RECORD_VALUE_SIZE);
    sum += r.records[(size_t)slot];
  }
  if (sum == 0)
    return refuse("the records sum to 0");

  r.stamp.assign((const char *)b + BLOCK_STAMP_OFFSET, BLOCK_STAMP_LENGTH);
  memcpy(r.details.data(), b + BLOCK_DETAILS_OFFSET, r.details.size());
  r.block = block;
  // registration is assigned only after every check, so a refusal leaves the caller's value as it
  // was.
  registration = std::move(r);
  return {true, ""};
}

namespace {

// The stamp's fields that have a range: where they are, their base, and
// the range.
struct StampField {
  const char *what;
  StampPlace place;
  int low, high;
};
// The year has no range because any two digits are a year. The day is checked again against its
// month below.
constexpr StampField STAMP_FIELDS[] = {
    {"month", STAMP_MONTH_PLACE, 1, 12},
    {"day", STAMP_DAY_PLACE, 1, 31},
    {"hour", STAMP_HOUR_PLACE, 0, 23},
    {"minute", STAMP_MINUTE_PLACE, 0, 59},
    {"second", STAMP_SECOND_PLACE, 0, 59},
    {"milliseconds", STAMP_MILLISECONDS_PLACE, 0, 999},
};

Verdict check_text(const std::string &text, const char *what, std::string &canonical) {
  switch (canonical_cp932(text, canonical)) {
  case Cp932Text::VALID:
    return {true, ""};
  case Cp932Text::CONTROL:
    return {false, std::string(what) + " holds a control character"};
  case Cp932Text::NOT_CP932:
    break;
  }
  return {false, std::string(what) + " is not code page 932 text"};
}

} // namespace

Verdict check_registration_content(Registration &registration) {
  // Ranges are checked first, so month is 1 to 12 before days_in_month indexes its table with
  // month - 1.
  for (const StampField &field : STAMP_FIELDS) {
    int value = stamp_value(registration.stamp, field.place);
    if (value < field.low || value > field.high) {
      char line[96];
      snprintf(line, sizeof(line), "stamp %s is %d, not %d to %d", field.what, value,
               field.low, field.high);
      return {false, line};
    }
  }
  // The day must exist in its month: not 31 April, nor 29 February 1999.
  int year = stamp_year(registration.stamp);
  int month = stamp_value(registration.stamp, STAMP_MONTH_PLACE);
  int day = stamp_value(registration.stamp, STAMP_DAY_PLACE);
  int days = days_in_month(year, month);
  if (day > days) {
    char line[96];
    snprintf(line, sizeof(line), "stamp day is %d, but %04d-%02d has %d days", day, year,
             month, days);
    return {false, line};
  }
  std::string name, comment;
  Verdict v = check_text(registration.name, "name", name);
  if (!v.ok)
    return v;
  v = check_text(registration.comment, "comment", comment);
  if (!v.ok)
    return v;
  // The name is overwritten only after both texts pass, so a refusal leaves it as received.
  registration.name = name;
  return v;
}

Verdict read_registration(std::string_view query, Registration &registration) {
  RankingBlockBytes block{};
  Verdict v = decode_registration_query(query, block);
  if (!v.ok)
    return v;
  v = check_ranking_block(block, registration);
  if (!v.ok)
    return v;
  return check_registration_content(registration);
}

int stamp_year(std::string_view stamp) {
  // "69" gives 1969 and "68" gives 2068.
  constexpr int PIVOT = 69; // 69-99: 1969-1999; 00-68: 2000-2068
  int yy = stamp_value(stamp, STAMP_YEAR_PLACE);
  return yy >= PIVOT ? 1900 + yy : 2000 + yy;
}

int days_in_month(int year, int month) {
  constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 1900 is not a leap year; 2000 is.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : DAYS[month - 1];
}

namespace {
// The year, the month, and the day, hour, minute and second as their two
// digits in the stamp.
std::string stamp_format(std::string_view stamp, const char *format) {
  char text[40];
  // The month is printed as a number. Day, hour, minute and second are copied as their two stamp
  // characters through %.2s.
  snprintf(text, sizeof(text), format, stamp_year(stamp),
           stamp_value(stamp, STAMP_MONTH_PLACE), stamp.data() + STAMP_DAY_PLACE.offset,
           stamp.data() + STAMP_HOUR_PLACE.offset,
           stamp.data() + STAMP_MINUTE_PLACE.offset,
           stamp.data() + STAMP_SECOND_PLACE.offset);
  return text;
}
} // namespace

std::string stamp_display(std::string_view stamp) {
  return stamp_format(stamp, "%04d/%02d/%.2s %.2s:%.2s:%.2s");
}

std::string stamp_iso(std::string_view stamp) {
  return stamp_format(stamp, "%04d-%02d-%.2sT%.2s:%.2s:%.2s");
}

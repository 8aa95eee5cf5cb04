// The ranking CGI's reading of a query: a good block made by code, then one
// change per row, and whether the row is taken or refused, and why.
#include "block_maker.h"
#include "registration.h"
#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

struct QueryCase {
  const char *what;
  std::function<std::string()> query;
  const char *refusal; // nullptr: taken; else a part of the reason
};

// Starts from the default BlockFields, lets the case change them, then builds the block and its
// query. The "good block" case shows that the defaults alone give a block that is taken, so each
// other row differs from a good block by its one change.
std::string with_fields(std::function<void(BlockFields &)> change) {
  BlockFields f;
  change(f);
  return registration_query(make_block(f));
}

// Edits the built block's raw bytes rather than its fields. This reaches bytes that BlockFields
// cannot set, such as padding after a NUL or byte 19 after the stamp.
std::string with_block(std::function<void(RankingBlockBytes &)> change) {
  RankingBlockBytes b = make_block();
  change(b);
  return registration_query(b);
}

// Edits the finished query text. This is for faults in the prefix, the length or the
// percent-encoding, which no block can produce.
std::string with_text(std::function<void(std::string &)> change) {
  std::string q = registration_query(make_block());
  change(q);
  return q;
}

// Rows run from taken blocks to query-shape faults, stamp characters, field padding, stamp ranges,
// text encoding and the record sum. A refusal is matched as a part of the reason, so one row can
// give only the start of a longer reason.
TEST(ReadRegistration, TakesGoodBlocksAndRefusesEveryFlaw) {
  const QueryCase cases[] = {
      {"good block", [] { return with_fields([](BlockFields &) {}); }, nullptr},
      {"lower-case hexadecimal digits",
       [] {
         return with_text([](std::string &q) {
           // Starts after the prefix so that "name=zq&data=" stays as it is. Only the hexadecimal
           // letters A to F change case, and '%' is untouched.
           for (size_t i = (size_t)REGISTRATION_QUERY_PREFIX_LENGTH; i < q.size(); i++)
             q[i] = (char)tolower(q[i]);
         });
       },
       nullptr},
      {"name of 2 bytes",
       [] { return with_fields([](BlockFields &f) { f.name = "ab"; }); }, nullptr},
      {"name of 15 bytes",
       [] { return with_fields([](BlockFields &f) { f.name = std::string(15, 'n'); }); },
       nullptr},
      {"comment of 31 bytes",
       [] {
         // 31 bytes plus the closing NUL fill the 32-byte comment field exactly.
         return with_fields([](BlockFields &f) { f.comment = std::string(31, 'c'); });
       },
       nullptr},
      {"empty comment",
       [] { return with_fields([](BlockFields &f) { f.comment = ""; }); }, nullptr},
      {"<script> in the name, taken here and escaped on the page",
       [] { return with_fields([](BlockFields &f) { f.name = "<script>"; }); }, nullptr},
      {"code page 932 name",
       [] {
         return with_fields([](BlockFields &f) { f.name = "\x83\x65\x83\x58\x83\x67"; });
       },
       nullptr},
      {"months a to c, the last of each field and stamp number ff0ff",
       [] {
         // Reading by field: "00" year, 'c' month 12, day 31, 23:59:59, milliseconds "3e7" (999 in
         // hexadecimal), and stamp number "ff0ff".
         return with_fields([](BlockFields &f) { f.stamp = "00c312359593e7ff0ff"; });
       },
       nullptr},
      {"the first of each field",
       [] {
         // Fields read as: year "00", month '1', day "01", time 00:00:00, milliseconds "000",
         // stamp number "00000".
         return with_fields([](BlockFields &f) { f.stamp = "0010100000000000000"; });
       },
       nullptr},
      {"NEC and IBM forms of characters in the name",
       [] { return with_fields([](BlockFields &f) { f.name = "\x87\x90\xED\x40"; }); },
       nullptr},
      {"records that wrap but do not sum to 0",
       [] { return with_fields([](BlockFields &f) {
              // In 32 bits, 0xFFFFFFFF + 2 wraps to 1, which is not 0, so the block is taken.
              f.records = {0xFFFFFFFF, 2, 0};
            }); },
       nullptr},
      {"only the third record",
       [] { return with_fields([](BlockFields &f) {
              // The sum is 7, so a nonzero value in the last record alone is enough.
              f.records = {0, 0, 7};
            }); },
       nullptr},

      {"short: 127 bytes",
       [] { return with_text([](std::string &q) { q.resize(q.size() - 3); }); },
       "data is 381 characters, not 384"},
      {"short by one character",
       [] { return with_text([](std::string &q) { q.pop_back(); }); }, "not 384"},
      {"long: 129 bytes", [] { return with_text([](std::string &q) { q += "%00"; }); },
       "data is 387 characters, not 384"},
      {"a further query field",
       [] { return with_text([](std::string &q) { q += "&x=1"; }); }, "not 384"},
      {"empty query", [] { return std::string(); }, "does not begin with name=zq&data="},
      {"another name field", [] { return with_text([](std::string &q) { q[5] = 'x'; }); },
       "does not begin"},
      {"bad hexadecimal digit",
       [] {
         return with_text([](std::string &q) {
           // Byte n's triplet starts at prefix + 3n. For byte 5 that is prefix + 15, and +2 is its
           // second digit, now 'G'.
           q[(size_t)REGISTRATION_QUERY_PREFIX_LENGTH + 3 * 5 + 2] = 'G';
         });
       },
       "block byte 5 is not % and two hexadecimal digits"},
      {"a byte without its %",
       [] {
         return with_text([](std::string &q) {
           // Prefix + 381 is the '%' of byte 127, the last of the 128 bytes (384 characters).
           q[(size_t)REGISTRATION_QUERY_PREFIX_LENGTH + 3 * 127] = 'A';
         });
       },
       "block byte 127 is not %"},
      {"a plus sign for a digit",
       [] {
         return with_text([](std::string &q) {
           // The '+' takes the place of byte 0's first digit. It is refused rather than read as a
           // space, and the expected text is the start of the same reason a bad digit gets.
           q[(size_t)REGISTRATION_QUERY_PREFIX_LENGTH + 1] = '+';
         });
       },
       "block byte 0 is not %"},

      {"letter in a decimal place of the stamp",
       [] { return with_fields([](BlockFields &f) { f.stamp[0] = 'a'; }); },
       "stamp character 0 is not a decimal digit"},
      {"upper-case month",
       [] { return with_fields([](BlockFields &f) { f.stamp[2] = 'B'; }); },
       "stamp character 2 is not a lower-case hexadecimal digit"},
      {"NUL inside the stamp",
       [] { return with_fields([](BlockFields &f) { f.stamp[18] = '\0'; }); },
       "stamp character 18"},
      {"byte 19 not 0",
       [] { return with_block([](RankingBlockBytes &b) { b[19] = '1'; }); },
       "block byte 19 after the stamp is not 0"},

      {"name of 1 byte",
       [] { return with_fields([](BlockFields &f) { f.name = std::string(1, 'a'); }); },
       "name is 1 bytes, not 2 to 15"},
      {"empty name", [] { return with_fields([](BlockFields &f) { f.name = ""; }); },
       "name is 0 bytes"},
      {"name of 16 bytes: no NUL in its field",
       [] { return with_fields([](BlockFields &f) { f.name = std::string(16, 'n'); }); },
       "name has no NUL in its 16 bytes"},
      {"comment of 32 bytes: no NUL in its field",
       [] {
         // 32 bytes leave no room for the NUL in the 32-byte field, so the read must stop at the
         // field's end.
         return with_fields([](BlockFields &f) { f.comment = std::string(32, 'c'); });
       },
       "comment has no NUL in its 32 bytes"},
      {"bytes after the name's NUL",
       [] {
         // The expected reason depends on the default name ending before byte 10 of its field.
         // Every byte after the NUL must be 0.
         return with_block([](RankingBlockBytes &b) { b[BLOCK_NAME_OFFSET + 10] = 'x'; });
       },
       "name field byte 10 after the NUL is not 0"},
      {"bytes after the comment's NUL",
       [] {
         // Writes to byte 31, the comment field's last byte. Any nonzero value, not only a
         // printable one, is refused.
         return with_block(
             [](RankingBlockBytes &b) { b[BLOCK_COMMENT_OFFSET + 31] = 1; });
       },
       "comment field byte 31 after the NUL is not 0"},
      {"a byte directly after the name's NUL",
       [] {
         BlockFields f;
         f.name = "ab";
         RankingBlockBytes b = make_block(f);
         // "ab" puts its NUL at byte 2, so byte 3 is the first padding byte. This shows the
         // padding check starts right after the NUL.
         b[BLOCK_NAME_OFFSET + 3] = 'x';
         return registration_query(b);
       },
       "name field byte 3 after the NUL is not 0"},
      {"a byte directly after the comment's NUL",
       [] {
         BlockFields f;
         f.comment = "c";
         RankingBlockBytes b = make_block(f);
         // "c" puts its NUL at byte 1, so byte 2 is the first padding byte checked.
         b[BLOCK_COMMENT_OFFSET + 2] = 'x';
         return registration_query(b);
       },
       "comment field byte 2 after the NUL is not 0"},

      {"month 0", [] { return with_fields([](BlockFields &f) { f.stamp[2] = '0'; }); },
       "stamp month is 0, not 1 to 12"},
      {"month 13", [] { return with_fields([](BlockFields &f) { f.stamp[2] = 'd'; }); },
       "stamp month is 13, not 1 to 12"},
      {"month 15", [] { return with_fields([](BlockFields &f) { f.stamp[2] = 'f'; }); },
       "stamp month is 15"},
      {"day 0",
       [] { return with_fields([](BlockFields &f) { f.stamp.replace(3, 2, "00"); }); },
       "stamp day is 0, not 1 to 31"},
      {"day 32",
       [] { return with_fields([](BlockFields &f) { f.stamp.replace(3, 2, "32"); }); },
       "stamp day is 32"},
      {"hour 24",
       [] { return with_fields([](BlockFields &f) { f.stamp.replace(5, 2, "24"); }); },
       "stamp hour is 24, not 0 to 23"},
      {"hour 99",
       [] { return with_fields([](BlockFields &f) { f.stamp.replace(5, 2, "99"); }); },
       "stamp hour is 99"},
      {"minute 60",
       [] { return with_fields([](BlockFields &f) { f.stamp.replace(7, 2, "60"); }); },
       "stamp minute is 60, not 0 to 59"},
      {"second 60",
       [] { return with_fields([](BlockFields &f) { f.stamp.replace(9, 2, "60"); }); },
       "stamp second is 60, not 0 to 59"},
      {"milliseconds 1000",
       [] { return with_fields([](BlockFields &f) { f.stamp.replace(11, 3, "3e8"); }); },
       "stamp milliseconds is 1000, not 0 to 999"},

      {"a lead byte without its trail byte in the name",
       [] { return with_fields([](BlockFields &f) { f.name = "ab\x83"; }); },
       "name is not code page 932 text"},
      {"a trail byte that cannot follow in the name",
       [] { return with_fields([](BlockFields &f) { f.name = "\x83\x20x"; }); },
       "name is not code page 932 text"},
      {"byte 0xFF in the comment",
       [] { return with_fields([](BlockFields &f) { f.comment = "a\xFF"; }); },
       "comment is not code page 932 text"},
      {"a tab in the name",
       [] { return with_fields([](BlockFields &f) { f.name = "a\tb"; }); },
       "name holds a control character"},
      {"an escape in the comment",
       [] { return with_fields([](BlockFields &f) { f.comment = "\x1B[31m"; }); },
       "comment holds a control character"},
      {"DEL in the name",
       [] { return with_fields([](BlockFields &f) { f.name = "ab\x7F"; }); },
       "name holds a control character"},

      {"zero sum",
       [] { return with_fields([](BlockFields &f) {
              f.records = {0, 0, 0};
            }); },
       "the records sum to 0"},
      {"sum that wraps to 0",
       [] { return with_fields([](BlockFields &f) {
              // 0xFFFFFFFF + 1 wraps to 0 in 32 bits, so it is refused like the all-zero records.
              // Compare the taken row where the sum wraps to 1.
              f.records = {0xFFFFFFFF, 1, 0};
            }); },
       "the records sum to 0"},
  };
  // Each case builds its query only when called and reads it into a fresh Registration, so no
  // state carries from row to row.
  for (const QueryCase &c : cases) {
    SCOPED_TRACE(c.what);
    Registration r;
    Verdict v = read_registration(c.query(), r);
    if (!c.refusal) {
      EXPECT_TRUE(v.ok) << v.reason;
      continue;
    }
    EXPECT_FALSE(v.ok);
    EXPECT_NE(v.reason.find(c.refusal), std::string::npos) << v.reason;
    // The reason must hold no newline. The endpoint test's refusal body is the marker, the code
    // and this reason on one line.
    EXPECT_EQ(v.reason.find('\n'), std::string::npos);
  }
}

// The stamp's year is read 1969 to 2068, so 1900 and 2100 are never a
// stamp's; the leap rule is checked for them directly.
TEST(DaysInMonth, FollowsTheGregorianLeapYears) {
  // 1900 and 2100 are divisible by 100 but not 400, so they have 28 days in February; 2000 is
  // divisible by 400 and has 29.
  const struct {
    int year, month, days;
  } cases[] = {
      {1999, 2, 28},  {2000, 2, 29}, {1900, 2, 28}, {2100, 2, 28},  {2004, 2, 29},
      {2003, 1, 31},  {2003, 4, 30}, {2003, 6, 30}, {2003, 9, 30},  {2003, 11, 30},
      {2003, 12, 31}, {2004, 3, 31}, {2004, 8, 31}, {2004, 10, 31},
  };
  for (const auto &c : cases)
    EXPECT_EQ(days_in_month(c.year, c.month), c.days) << c.year << "-" << c.month;
}

// The year window shows here: "68" is read as 2068 and "69" as 1969, with February checked against
// that full year.
TEST(ReadRegistration, TakesOnlyDaysThatTheirMonthHasInItsYear) {
  const struct {
    const char *date;    // the stamp's first five characters: yy, month, dd
    const char *refusal; // nullptr: taken
  } cases[] = {
      {"99228", nullptr},
      {"99229", "stamp day is 29, but 1999-02 has 28 days"},
      {"00229", nullptr}, // 2000: divisible by 400
      {"00230", "stamp day is 30, but 2000-02 has 29 days"},
      {"04229", nullptr},
      {"04230", "stamp day is 30, but 2004-02 has 29 days"},
      {"05229", "stamp day is 29, but 2005-02 has 28 days"},
      {"68229", nullptr}, // 2068
      {"69229", "stamp day is 29, but 1969-02 has 28 days"},
      {"98228", nullptr},
      {"98231", "stamp day is 31, but 1998-02 has 28 days"},
      {"98131", nullptr},
      {"98331", nullptr},
      {"98430", nullptr},
      {"98431", "stamp day is 31, but 1998-04 has 30 days"},
      {"98631", "stamp day is 31, but 1998-06 has 30 days"},
      {"98931", "stamp day is 31, but 1998-09 has 30 days"},
      {"98a31", nullptr},
      {"98b30", nullptr},
      {"98b31", "stamp day is 31, but 1998-11 has 30 days"},
      {"98c31", nullptr},
      {"98c00", "stamp day is 0, not 1 to 31"},
      {"98400", "stamp day is 0, not 1 to 31"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.date);
    BlockFields f;
    // Only the year, month and day are replaced; the time and stamp number keep the default
    // stamp's valid values.
    f.stamp.replace(0, 5, c.date);
    Registration r;
    Verdict v = read_registration(registration_query(make_block(f)), r);
    if (!c.refusal) {
      EXPECT_TRUE(v.ok) << v.reason;
      continue;
    }
    EXPECT_FALSE(v.ok);
    // Unlike the substring match of the first test, here the whole reason must match, so its
    // wording is checked exactly.
    EXPECT_EQ(v.reason, c.refusal);
  }
}

TEST(ReadRegistration, FillsEveryFieldFromTheBlock) {
  BlockFields f;
  f.name = "\x83\x65\x83\x58\x83\x67"; // テスト
  f.comment = "a<b>&'\"";
  // The sum 0x01020304 + 0xFFFFFFFE wraps to 0x01020302 in 32 bits, which is nonzero, so the block
  // is taken. The comment's HTML characters are kept raw in the registration.
  f.records = {0x01020304, 0, 0xFFFFFFFE};
  RankingBlockBytes block = make_block(f);
  Registration r;
  Verdict v = read_registration(registration_query(block), r);
  ASSERT_TRUE(v.ok) << v.reason;
  EXPECT_EQ(r.stamp, f.stamp);
  EXPECT_EQ(r.name, f.name);
  EXPECT_EQ(r.comment, f.comment);
  EXPECT_EQ(r.records, f.records);
  // Only the detail entries at positions 0 and 47 are spot-checked here.
  EXPECT_EQ(r.details[0], 0x10);
  EXPECT_EQ(r.details[47], 0x3F);
  // The parsed fields come alongside an unchanged copy of the raw block.
  EXPECT_EQ(r.block, block);
}

// The kept name is the code page 932 bytes that its decoded text encodes back to, so two byte
// forms of one character become one stored name. The block is still kept exactly as sent.
TEST(ReadRegistration, KeepsANameInTheFormThatItsTextConvertsBackTo) {
  const struct {
    const char *what;
    std::string sent, kept;
  } cases[] = {
      {"NEC row 13 form of \"≒\"", "\x87\x90z", "\x81\xE0z"},
      {"NEC-selected IBM extension", "\xED\x40z", "\xFA\x5Cz"},
      {"already canonical", "\x83\x65\x83\x58\x83\x67", "\x83\x65\x83\x58\x83\x67"},
      {"ASCII", "zq-01", "zq-01"},
  };
  for (const auto &c : cases) {
    BlockFields f;
    f.name = c.sent;
    RankingBlockBytes block = make_block(f);
    Registration r;
    Verdict v = read_registration(registration_query(block), r);
    ASSERT_TRUE(v.ok) << c.what << ": " << v.reason;
    EXPECT_EQ(r.name, c.kept) << c.what;
    EXPECT_EQ(r.block, block) << c.what << ": the block is stored as sent";
  }
}

// The benchmark's run of registrations: every index it may reach, across
// each place where one field of the stamp carries into the next, is a block
// the service takes and a new row with a stamp of its own.
TEST(RunRegistration, IsTakenAndDistinctAtEveryIndex) {
  std::vector<uint64_t> indices;
  for (uint64_t i = 0; i < 4096; i++)
    indices.push_back(i);
  // Carry points are where the stamp number rolls into the milliseconds, the milliseconds (1000)
  // into the seconds, and the seconds (60 × 1000) into the minutes. The last point is the run's
  // end.
  const uint64_t carries[] = {STAMP_NUMBER_MASK + 1, (STAMP_NUMBER_MASK + 1) * 1000,
                              (STAMP_NUMBER_MASK + 1) * 60000, RUN_REGISTRATIONS - 2};
  // Each point adds a window carry − 2 to carry + 1, cut below RUN_REGISTRATIONS. For
  // RUN_REGISTRATIONS − 2 that is the run's last four indices.
  for (uint64_t carry : carries)
    for (uint64_t i = carry - 2; i < carry + 2 && i < RUN_REGISTRATIONS; i++)
      indices.push_back(i);
  std::set<RankingBlockBytes> blocks;
  std::set<std::string> stamps;
  for (uint64_t i : indices) {
    SCOPED_TRACE(i);
    RankingBlockBytes block = make_block(run_registration(i));
    Registration r;
    Verdict v = read_registration(registration_query(block), r);
    ASSERT_TRUE(v.ok) << v.reason;
    blocks.insert(block);
    stamps.insert(r.stamp);
  }
  // Both sizes are compared with the number of indices, so they hold only if every index pushed is
  // distinct and every one gives its own block and stamp.
  EXPECT_EQ(blocks.size(), indices.size());
  EXPECT_EQ(stamps.size(), indices.size());
}

// zq-make-block --count N --first K --form path: exactly N request paths,
// the run's registrations K onwards, each taken by the service and distinct.
TEST(MakeBlockRun, WritesTheRequestPathsAskedFor) {
  const struct {
    const char *what;
    uint64_t first, count;
    int status;
  } cases[] = {
      {"the run's start", 0, 3, 0},
      {"across the stamp's number into its milliseconds", STAMP_NUMBER_MASK - 1, 4, 0},
      {"the run's last", RUN_REGISTRATIONS - 2, 2, 0},
      {"none", 7, 0, 0},
      {"past the run's end", RUN_REGISTRATIONS - 1, 2, 2},
  };
  const std::string path_start = std::string("/") + REGISTRATION_PATH + "?";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The tool's path is quoted for the shell, and its error output is discarded so that only the
    // request paths are read.
    std::string command = std::string("'") + MAKE_BLOCK_PATH + "' --count " +
                          std::to_string(c.count) + " --first " +
                          std::to_string(c.first) + " --form path 2>/dev/null";
    FILE *p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::string> lines;
    char line[1024];
    // Each fgets returns one whole line only while the line fits the 1024-byte buffer. A longer
    // line would split into two entries and fail the count check.
    while (fgets(line, sizeof(line), p))
      lines.emplace_back(line);
    int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    // On failure no line is expected; otherwise exactly count lines, which is 0 for the "none"
    // row.
    ASSERT_EQ(lines.size(), c.status ? 0 : c.count);
    std::set<std::string> distinct;
    for (size_t j = 0; j < lines.size(); j++) {
      // The expected query is rebuilt from run_registration for index first + j, so line j must be
      // that index's registration in order.
      std::string query = registration_query(make_block(run_registration(c.first + j)));
      EXPECT_EQ(lines[j], path_start + query + "\n");
      Registration r;
      // Takes query.size() characters after the path start, which drops the trailing newline
      // before the query is read.
      Verdict v = read_registration(lines[j].substr(path_start.size(), query.size()), r);
      EXPECT_TRUE(v.ok) << v.reason;
      distinct.insert(lines[j]);
    }
    EXPECT_EQ(distinct.size(), lines.size());
  }
}

// The year maps through the same window: "00" to 2000, "69" to 1969, "68" to 2068. The month is
// one hexadecimal digit ('b' to 11), and the milliseconds and stamp number are not shown. Month 0
// is displayed as "00", so the display does not check ranges.
TEST(StampDisplay, ShowsDateAndTime) {
  const struct {
    const char *stamp;
    const char *shown;
  } cases[] = {
      {"98b031405090fa0002a", "1998/11/03 14:05:09"},
      {"0000100000000000000", "2000/00/01 00:00:00"},
      {"26c31235959fff00001", "2026/12/31 23:59:59"},
      {"68c31235959fff00001", "2068/12/31 23:59:59"},
      {"6910100000000000000", "1969/01/01 00:00:00"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(stamp_display(c.stamp), c.shown) << c.stamp;
  // The same date and time fields, written with ISO 8601 separators.
  EXPECT_EQ(stamp_iso("98b031405090fa0002a"), "1998-11-03T14:05:09");
}

} // namespace

// The ranking protocol: what the program and the ranking service both know
// about each other, and nothing else. The program includes it to build its
// requests and to judge the replies; the service includes it to read the
// requests and to word its replies. Only constants live here, so that each
// side shares the facts without sharing the code that uses them.
//
// The exchange, as the program sees it:
//   1. GET MARKER_PATH on the ranking host: the acceptance marker. A reply
//      that begins with ACCEPTED_MARKER says that registrations are open.
//   2. GET REGISTRATION_PATH "?" REGISTRATION_QUERY_PREFIX and the 128-byte
//      ranking block, each byte as "%XX".
//   3. The registration's reply: one line of plain text that begins with
//      REPLY_MARKER and a two-digit code, so that a refusal is told whatever
//      carried the reply (HTTP/0.9, a proxy, a status line or none).
#pragma once

#include <cstdint>

// Each text stands once, in a *_TEXT macro where other texts are joined
// from it (here, or with the host name in a request target); the
// constants are what code uses.

// ---- Paths ------------------------------------------------------------

// Both under the site's root, without the leading "/". The marker is the
// file MARKER_FILE_NAME in the score folder, which the service writes.
#define RANKING_SCORE_FOLDER_TEXT "score"
#define RANKING_MARKER_FILE_TEXT "zq.txt"
#define RANKING_MARKER_PATH_TEXT RANKING_SCORE_FOLDER_TEXT "/" RANKING_MARKER_FILE_TEXT
#define RANKING_REGISTRATION_PATH_TEXT "cgi-bin/rank_zq.cgi"
#define RANKING_QUERY_PREFIX_TEXT "name=zq&data="

constexpr const char SCORE_FOLDER[] = RANKING_SCORE_FOLDER_TEXT;
constexpr const char MARKER_FILE_NAME[] = RANKING_MARKER_FILE_TEXT;
constexpr const char MARKER_PATH[] = RANKING_MARKER_PATH_TEXT;
constexpr const char REGISTRATION_PATH[] = RANKING_REGISTRATION_PATH_TEXT;
// The query that a registration carries: this text and then the block as
// "%XX" for each of its bytes, nothing before and nothing after.
constexpr const char REGISTRATION_QUERY_PREFIX[] = RANKING_QUERY_PREFIX_TEXT;
constexpr int REGISTRATION_QUERY_PREFIX_LENGTH = sizeof(REGISTRATION_QUERY_PREFIX) - 1;
// The registration CGI and the query field names in front of the data.
constexpr const char RANKING_CGI_PATH[] =
    RANKING_REGISTRATION_PATH_TEXT "?" RANKING_QUERY_PREFIX_TEXT;

// ---- Marker and replies -----------------------------------------------

#define RANKING_REPLY_MARKER_TEXT "*zq*"
#define RANKING_ACCEPTED_TEXT RANKING_REPLY_MARKER_TEXT "00"

constexpr const char REPLY_MARKER[] = RANKING_REPLY_MARKER_TEXT;
constexpr int REPLY_MARKER_LENGTH = sizeof(REPLY_MARKER) - 1;
constexpr int REPLY_CODE_LENGTH = 2;
// The code of an accepted registration and of open registrations.
constexpr const char ACCEPTED_CODE[] = "00";
// "*zq*00": the marker and the code that says yes.
constexpr const char ACCEPTED_MARKER[] = RANKING_ACCEPTED_TEXT;
constexpr int ACCEPTED_MARKER_LENGTH = sizeof(ACCEPTED_MARKER) - 1;

// The acceptance marker's whole text, open and closed. A missing or
// unreadable marker means closed.
constexpr const char MARKER_OPEN_TEXT[] = RANKING_ACCEPTED_TEXT "\n";
constexpr const char MARKER_CLOSED_TEXT[] = "closed\n";

// The registration endpoint's replies, each one line, and their HTTP
// status. The program reads only the code: "00" is a registration, any
// other code a refusal whose line it shows.
//   *zq*00 registered as entry N           200
//   *zq*00 already registered as entry N   200  a retried upload
//   *zq*01 <reason>                        400  a malformed registration
//   *zq*02 registrations are closed        503  the marker says closed
//   *zq*03 the store failed                500
//   *zq*03 the responder is not running    503  nginx, while zq-rankd is down
//   *zq*04 too many requests               429  the web server's rate limit
//   *zq*05 only GET is answered            405
// The web server's two replies stand in the shipped nginx files (deploy/),
// which cannot include this header; a test holds them to these texts, and
// the operator's table in server/README.md to all of them.
constexpr const char REPLY_REGISTERED[] = RANKING_ACCEPTED_TEXT " registered as entry ";
constexpr const char REPLY_ALREADY_REGISTERED[] =
    RANKING_ACCEPTED_TEXT " already registered as entry ";
// Followed by the reason, such as "name is 1 bytes, not 2 to 15".
constexpr const char REPLY_MALFORMED[] = RANKING_REPLY_MARKER_TEXT "01 ";
constexpr const char REPLY_CLOSED[] =
    RANKING_REPLY_MARKER_TEXT "02 registrations are closed";
constexpr const char REPLY_STORE_FAILED[] =
    RANKING_REPLY_MARKER_TEXT "03 the store failed";
constexpr const char REPLY_RESPONDER_DOWN[] =
    RANKING_REPLY_MARKER_TEXT "03 the responder is not running";
constexpr const char REPLY_TOO_MANY_REQUESTS[] =
    RANKING_REPLY_MARKER_TEXT "04 too many requests";
constexpr const char REPLY_NOT_GET[] =
    RANKING_REPLY_MARKER_TEXT "05 only GET is answered";

// ---- The ranking block ------------------------------------------------

// The 128-byte ranking block that a registration carries, percent-encoded,
// in the query of its request target. Integers are little-endian.
//
//   OFFSET  SIZE  MEANING
//        0    19  stamp: STAMP_TEXT of the record file's date and number
//       19     1  0
//       20    16  name: 2 to 15 bytes, NUL, zeros
//       36    32  comment: at most 31 bytes, NUL, zeros
//       68    12  three 32-bit record values (slots 0, 1, 2)
//       80    48  three 16-byte record details (slots 0, 1, 2)
constexpr int RANKING_BLOCK_SIZE = 128;
constexpr int BLOCK_STAMP_OFFSET = 0;
constexpr int BLOCK_STAMP_LENGTH = 19;
constexpr int BLOCK_NAME_OFFSET = 20;
constexpr int BLOCK_NAME_SIZE = 16;
constexpr int BLOCK_COMMENT_OFFSET = 36;
constexpr int BLOCK_COMMENT_SIZE = 32;
constexpr int BLOCK_VALUES_OFFSET = 68;
constexpr int BLOCK_DETAILS_OFFSET = 80;
constexpr int RECORD_SLOT_COUNT = 3;
constexpr int RECORD_VALUE_SIZE = 4;
constexpr int RECORD_DETAIL_SIZE = 16;

// The name and the comment: the player types at most their field less its
// NUL, and the service takes a name of at least 2 bytes.
constexpr int NAME_MIN_LENGTH = 2;
constexpr int NAME_MAX_LENGTH = BLOCK_NAME_SIZE - 1;       // 15 bytes
constexpr int COMMENT_MAX_LENGTH = BLOCK_COMMENT_SIZE - 1; // 31 bytes

// Every block byte goes out as "%" and two upper-case hexadecimal digits.
constexpr int ENCODED_BLOCK_LENGTH = 3 * RANKING_BLOCK_SIZE;

// ---- The stamp --------------------------------------------------------

// The stamp of a block: year mod 100, month (one hex digit), day, hour,
// minute, second, milliseconds (3 hex digits, low 12 bits) and the stamp
// number (5 hex digits, low 20 bits). 19 characters for in-range values.
constexpr const char STAMP_TEXT[] = "%02d%1x%02d%02d%02d%02d%03x%05x";
constexpr uint32_t STAMP_MILLISECONDS_MASK = 0xFFF;
constexpr uint32_t STAMP_NUMBER_MASK = 0xFFFFF;

// Where STAMP_TEXT puts each field: its first place, its digits and their
// base (10 decimal, 16 lower-case hexadecimal).
struct StampPlace {
  int offset;
  int digits;
  int base;
};
constexpr StampPlace STAMP_YEAR_PLACE = {0, 2, 10};
constexpr StampPlace STAMP_MONTH_PLACE = {2, 1, 16};
constexpr StampPlace STAMP_DAY_PLACE = {3, 2, 10};
constexpr StampPlace STAMP_HOUR_PLACE = {5, 2, 10};
constexpr StampPlace STAMP_MINUTE_PLACE = {7, 2, 10};
constexpr StampPlace STAMP_SECOND_PLACE = {9, 2, 10};
constexpr StampPlace STAMP_MILLISECONDS_PLACE = {11, 3, 16};
constexpr StampPlace STAMP_NUMBER_PLACE = {14, 5, 16};
static_assert(STAMP_NUMBER_PLACE.offset + STAMP_NUMBER_PLACE.digits == BLOCK_STAMP_LENGTH,
              "the stamp's places fill its length");

// The failure statuses' reason phrases.
#include "net/reason_phrases.h"

namespace {

// A code and one phrase that servers send for it. A code may have several rows.
struct ReasonPhrase {
  int code;
  const char *phrase;
};

// The IANA HTTP status code registry's 4xx and 5xx entries, then the
// earlier names of some of them, then the phrases of well-known servers'
// own error pages.
const ReasonPhrase FAILURE_REASON_PHRASES[] = {
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
    // Earlier names.
    {408, "Request Time-out"},
    {413, "Payload Too Large"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Long"},
    {414, "Request-URI Too Large"},
    {416, "Requested Range Not Satisfiable"},
    {422, "Unprocessable Entity"},
    {504, "Gateway Time-out"},
    // Servers' own.
    {503, "Service Temporarily Unavailable"},
    {502, "Proxy Error"},
};

// A code is three digits, and only 400 up to 599 count as failing.
constexpr int CODE_DIGITS = 3;
constexpr int FIRST_FAILING_CODE = 400;
constexpr int FIRST_UNKNOWN_CODE = 600;

// Case folding covers ASCII only: bytes outside A to Z, including those of 0x80 and above, are
// left as they are.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

} // namespace

bool is_failure_reason_phrase(const char *text, int32_t length) {
  // Rows are tried in table order, and the first whole match returns. A length of 0 matches no
  // row, since every phrase has bytes.
  for (const ReasonPhrase &reason : FAILURE_REASON_PHRASES) {
    int32_t i = 0;
    // A row matches only when all length bytes match and the phrase ends there too. "not found"
    // matches "Not Found", but "Not" or "Not Found." does not, since one side has bytes left.
    while (i < length && reason.phrase[i] && lower(text[i]) == lower(reason.phrase[i]))
      i++;
    if (i == length && !reason.phrase[i])
      return true;
  }
  return false;
}

bool is_failure_code(const char *text, int32_t length) {
  if (length < CODE_DIGITS)
    return false;
  // Only the first three bytes are read, so "404 Not Found" and "4040" both give 404 and count.
  // "399", "600" and "4x4" do not.
  int code = 0;
  for (int i = 0; i < CODE_DIGITS; i++) {
    if (text[i] < '0' || text[i] > '9')
      return false;
    code = code * 10 + (text[i] - '0');
  }
  return code >= FIRST_FAILING_CODE && code < FIRST_UNKNOWN_CODE;
}

// Judging a reply by its first bytes.
#include "net/reply_judgement.h"

#include "files/ranking_protocol.h"
#include "net/failure_line.h"
#include "net/reason_phrases.h"
#include "net/status_line.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char HEADER_END[] = "\r\n\r\n";
constexpr int HEADER_END_LENGTH = 4;
// "*zq*00" and a byte more, a line end as a rule.
constexpr int ACCEPTED_CHECK_MIN_REPLY = ACCEPTED_MARKER_LENGTH + 1;
constexpr const char TITLE_TAG[] = "<title";
constexpr int TITLE_TAG_LENGTH = 6;
constexpr int CODE_DIGITS = 3;
constexpr const char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";
constexpr int BYTE_ORDER_MARK_LENGTH = 3;
// Tomcat's title, compared without regard to case.
constexpr const char HTTP_STATUS_PREFIX[] = "http status ";
constexpr const char IIS_SEPARATOR[] = " - ";
constexpr int IIS_SEPARATOR_LENGTH = 3;
// Between a site's name and a title's own words. The dashes are UTF-8.
constexpr const char *TITLE_SEPARATORS[] = {" | ", " - ", ": ", " \xE2\x80\x93 ",
                                            " \xE2\x80\x94 "};
constexpr const char PYTHON_ERROR_TITLE[] = "error response";
constexpr const char PYTHON_ERROR_CODE_LABEL[] = "error code: ";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

// Where within the length bytes of text the bytes of word (ASCII, lower
// case) first stand, compared without regard to case; -1 when nowhere.
int32_t find_without_case(const char *text, int32_t length, const char *word,
                          int32_t word_length) {
  for (int32_t i = 0; i + word_length <= length; i++) {
    int32_t j = 0;
    while (j < word_length && lower(text[i + j]) == word[j])
      j++;
    if (j == word_length)
      return i;
  }
  return -1;
}

// Where the blank line that ends a header stands, just after it; -1 when
// the text holds none.
int32_t body_start(const char *text, int32_t length) {
  for (int32_t i = 0; i + HEADER_END_LENGTH <= length; i++)
    if (memcmp(text + i, HEADER_END, HEADER_END_LENGTH) == 0)
      return i + HEADER_END_LENGTH;
  return -1;
}

// Strips blanks, and one full stop at the end, off the part of a title
// from start to end.
void trim_part(const char *text, int32_t *start, int32_t *end) {
  while (*start < *end && is_blank(text[*start]))
    (*start)++;
  while (*end > *start && is_blank(text[*end - 1]))
    (*end)--;
  if (*end > *start && text[*end - 1] == '.')
    (*end)--;
  while (*end > *start && is_blank(text[*end - 1]))
    (*end)--;
}

// Whether a part of a title says that the request failed: a failure's
// reason phrase, with or without its code before it ("Bad Gateway", "502
// Bad Gateway"), or Tomcat's "HTTP Status 500".
bool failure_part(const char *part, int32_t length) {
  if (is_failure_reason_phrase(part, length))
    return true;
  if (is_failure_code(part, length)) {
    int32_t i = CODE_DIGITS;
    if (i < length && part[i] == ' ')
      return is_failure_reason_phrase(part + i + 1, length - i - 1);
    return false;
  }
  int32_t prefix = (int32_t)strlen(HTTP_STATUS_PREFIX);
  return length == prefix + CODE_DIGITS &&
         find_without_case(part, prefix, HTTP_STATUS_PREFIX, prefix) == 0 &&
         is_failure_code(part + prefix, CODE_DIGITS);
}

// The length of the separator between a site's name and a title's own
// words at text (" | ", " - ", ": ", an en or em dash between blanks), or 0.
int32_t separator_at(const char *text, int32_t length) {
  for (const char *separator : TITLE_SEPARATORS) {
    int32_t n = (int32_t)strlen(separator);
    if (n <= length && memcmp(text, separator, (size_t)n) == 0)
      return n;
  }
  return 0;
}

// Whether a title is that of an error page:
//  - one of its parts, between the separators of separator_at, is a
//    failure part (failure_part), or a code alone followed by one ("502:
//    Bad gateway", "500.19 - Internal Server Error" has a part of its own);
//  - IIS's basic form: a failure code, perhaps with a sub-status, then " - "
//    ("500 - Internal server error.", "502.3 - Bad Gateway").
bool error_title(const char *title, int32_t length) {
  if (is_failure_code(title, length)) {
    int32_t i = CODE_DIGITS;
    if (i < length && title[i] == '.') {
      i++;
      while (i < length && is_digit(title[i]))
        i++;
    }
    if (i + IIS_SEPARATOR_LENGTH <= length &&
        memcmp(title + i, IIS_SEPARATOR, IIS_SEPARATOR_LENGTH) == 0)
      return true;
  }
  int32_t start = 0;
  for (int32_t i = 0; i <= length;) {
    int32_t separator = i < length ? separator_at(title + i, length - i) : 0;
    if (i < length && separator == 0) {
      i++;
      continue;
    }
    int32_t part_start = start;
    int32_t part_end = i;
    trim_part(title, &part_start, &part_end);
    if (failure_part(title + part_start, part_end - part_start))
      return true;
    if (i == length)
      break;
    start = i + separator;
    i = start;
  }
  return false;
}

// Python's http.server: "Error response" as the title and "Error code: 503"
// in the body.
bool python_error_page(const char *title, int32_t title_length, const char *text,
                       int32_t length) {
  int32_t n = (int32_t)strlen(PYTHON_ERROR_TITLE);
  if (title_length != n || find_without_case(title, n, PYTHON_ERROR_TITLE, n) != 0)
    return false;
  int32_t label_length = (int32_t)strlen(PYTHON_ERROR_CODE_LABEL);
  int32_t at = find_without_case(text, length, PYTHON_ERROR_CODE_LABEL, label_length);
  return at >= 0 && is_failure_code(text + at + label_length, length - at - label_length);
}

// The text of an error page's title: the page is an HTML document (its
// first byte, after a UTF-8 byte order mark and blanks, is "<") whose
// <title> element's text (its first line, trimmed) is an error title
// (error_title) or that of a well-known error page form. Returns the
// title's start and its length through title_length, or null.
const char *error_page_title(const char *text, int32_t length, int32_t *title_length) {
  int32_t i = 0;
  if (length >= BYTE_ORDER_MARK_LENGTH &&
      memcmp(text, BYTE_ORDER_MARK, BYTE_ORDER_MARK_LENGTH) == 0)
    i = BYTE_ORDER_MARK_LENGTH;
  while (i < length && is_blank(text[i]))
    i++;
  if (i == length || text[i] != '<')
    return nullptr;
  int32_t tag = find_without_case(text, length, TITLE_TAG, TITLE_TAG_LENGTH);
  if (tag < 0)
    return nullptr;
  int32_t start = tag + TITLE_TAG_LENGTH;
  while (start < length && text[start] != '>')
    start++;
  start++;
  while (start < length && is_blank(text[start]))
    start++;
  if (start >= length)
    return nullptr;
  int32_t end = start;
  while (end < length && text[end] != '<' && text[end] != '\r' && text[end] != '\n')
    end++;
  while (end > start && is_blank(text[end - 1]))
    end--;
  if (!error_title(text + start, end - start) &&
      !python_error_page(text + start, end - start, text, length))
    return nullptr;
  *title_length = end - start;
  return text + start;
}

// Writes "LABEL: " and the first line of text, quoted, into cause.
void quote_cause(char *cause, const char *label, const char *text, int32_t length) {
  char shown[QUOTED_TEXT_KEPT + 1];
  quote_first_line(shown, text, length);
  snprintf(cause, FAILURE_CAUSE_SIZE, "%s: %s", label, shown);
}

} // namespace

UploadVerdict judge_upload_reply(const char *reply, int32_t length, char *cause,
                                 ReplyEnding ending, const char *cut) {
  const char *body = reply;
  int32_t body_length = length;
  int status = http_status_code(reply, length);
  if (status != 0) {
    if (failing_status(status)) {
      quote_cause(cause, "status", reply, length);
      return UPLOAD_FAILING_STATUS;
    }
    int32_t start = body_start(reply, length);
    if (start >= 0) {
      body = reply + start;
      body_length = length - start;
    }
  }
  if (body_length >= REPLY_MARKER_LENGTH + REPLY_CODE_LENGTH &&
      memcmp(body, REPLY_MARKER, REPLY_MARKER_LENGTH) == 0 &&
      is_digit(body[REPLY_MARKER_LENGTH]) && is_digit(body[REPLY_MARKER_LENGTH + 1])) {
    bool accepted =
        memcmp(body + REPLY_MARKER_LENGTH, ACCEPTED_CODE, REPLY_CODE_LENGTH) == 0;
    if (accepted && ending != REPLY_SHORT)
      return UPLOAD_ACCEPTED;
    if (accepted) {
      snprintf(cause, FAILURE_CAUSE_SIZE, "cut: %s", cut);
      return UPLOAD_CUT;
    }
    quote_cause(cause, "refused", body, body_length);
    return UPLOAD_REFUSED;
  }
  int32_t title_length = 0;
  if (const char *title = error_page_title(body, body_length, &title_length)) {
    quote_cause(cause, "error page", title, title_length);
    return UPLOAD_ERROR_PAGE;
  }
  if (ending != REPLY_WHOLE) {
    snprintf(cause, FAILURE_CAUSE_SIZE, "cut: %s", cut);
    return UPLOAD_CUT;
  }
  return UPLOAD_ACCEPTED;
}

int upload_failed(const ReplyHead &reply, const char *host, int32_t port) {
  char cause[FAILURE_CAUSE_SIZE];
  if (judge_upload_reply(reply.text, reply.length, cause, reply.ending, reply.cut) ==
      UPLOAD_ACCEPTED)
    return 0;
  report_failure(host, port, "upload", cause);
  return 1;
}

int check_reply_passes(const char *buffer, int32_t count, ReplyEnding ending) {
  return count >= ACCEPTED_CHECK_MIN_REPLY &&
         memcmp(buffer, ACCEPTED_MARKER, ACCEPTED_MARKER_LENGTH) == 0 &&
         ending != REPLY_SHORT;
}

void report_refused_check(const ReplyHead &reply, const char *host, int32_t port) {
  char cause[FAILURE_CAUSE_SIZE];
  UploadVerdict verdict =
      judge_upload_reply(reply.text, reply.length, cause, reply.ending, reply.cut);
  // A reply that was cut but begins with the marker is still too short.
  if (verdict == UPLOAD_ACCEPTED && reply.ending != REPLY_WHOLE) {
    snprintf(cause, FAILURE_CAUSE_SIZE, "cut: %s", reply.cut);
    verdict = UPLOAD_CUT;
  }
  if (verdict == UPLOAD_ACCEPTED || verdict == UPLOAD_REFUSED)
    quote_cause(cause, "refused", reply.text, reply.length);
  report_failure(host, port, "check", cause);
}

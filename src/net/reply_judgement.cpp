// Judging a reply by its first bytes.
#include "net/reply_judgement.h"

#include "net/failure_line.h"
#include "net/http_exchange.h"

#include <cstdio>
#include <cstring>

namespace {

// "HTTP/1.x NNN": the status line's start, as far as it is judged.
constexpr int STATUS_PREFIX_LENGTH = 12;
constexpr int FIRST_FAILING_STATUS = 400;
constexpr int FIRST_UNKNOWN_STATUS = 600;
constexpr const char HEADER_END[] = "\r\n\r\n";
constexpr int HEADER_END_LENGTH = 4;
constexpr const char REPLY_MARKER[] = "*zq*";
constexpr int REPLY_MARKER_LENGTH = 4;
constexpr const char ACCEPTED_CODE[] = "00";
// "*zq*00" and a byte more, a line end as a rule.
constexpr int ACCEPTED_CHECK_MIN_REPLY = REPLY_MARKER_LENGTH + 2 + 1;
constexpr const char TITLE_TAG[] = "<title";
constexpr int TITLE_TAG_LENGTH = 6;
constexpr int CODE_DIGITS = 3;

bool failing_code(int code) {
  return code >= FIRST_FAILING_STATUS && code < FIRST_UNKNOWN_STATUS;
}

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

// The text of an error page's title when it begins with a 4xx or 5xx code:
// the page's first non-blank byte is "<" and its <title> element's text
// begins with three digits that make such a code. Returns the title's start
// and its length through length, or null.
const char *error_page_title(const char *text, int32_t length, int32_t *title_length) {
  int32_t i = 0;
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
  if (start + CODE_DIGITS > length)
    return nullptr;
  int code = 0;
  for (int d = 0; d < CODE_DIGITS; d++) {
    if (!is_digit(text[start + d]))
      return nullptr;
    code = code * 10 + (text[start + d] - '0');
  }
  if (start + CODE_DIGITS < length && is_digit(text[start + CODE_DIGITS]))
    return nullptr;
  if (!failing_code(code))
    return nullptr;
  int32_t end = start;
  while (end < length && text[end] != '<' && text[end] != '\r' && text[end] != '\n')
    end++;
  while (end > start && is_blank(text[end - 1]))
    end--;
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

int http_status_code(const char *reply, int32_t length) {
  if (length < STATUS_PREFIX_LENGTH ||
      (strncmp(reply, "HTTP/1.1", 8) != 0 && strncmp(reply, "HTTP/1.0", 8) != 0) ||
      reply[8] != ' ')
    return 0;
  int code = 0;
  for (int i = 9; i < STATUS_PREFIX_LENGTH; i++) {
    if (!is_digit(reply[i]))
      return 0;
    code = code * 10 + (reply[i] - '0');
  }
  return code;
}

UploadVerdict judge_upload_reply(const char *reply, int32_t length, char *cause,
                                 ReplyEnding ending, const char *cut) {
  const char *body = reply;
  int32_t body_length = length;
  int status = http_status_code(reply, length);
  if (status != 0) {
    if (failing_code(status)) {
      quote_cause(cause, "status", reply, length);
      return UPLOAD_FAILING_STATUS;
    }
    int32_t start = body_start(reply, length);
    if (start >= 0) {
      body = reply + start;
      body_length = length - start;
    }
  }
  if (body_length >= REPLY_MARKER_LENGTH + 2 &&
      memcmp(body, REPLY_MARKER, REPLY_MARKER_LENGTH) == 0 &&
      is_digit(body[REPLY_MARKER_LENGTH]) && is_digit(body[REPLY_MARKER_LENGTH + 1])) {
    if (memcmp(body + REPLY_MARKER_LENGTH, ACCEPTED_CODE, 2) == 0 &&
        ending != REPLY_SHORT)
      return UPLOAD_ACCEPTED;
    if (memcmp(body + REPLY_MARKER_LENGTH, ACCEPTED_CODE, 2) == 0) {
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

int upload_failed(const char *host, int32_t port) {
  char cause[FAILURE_CAUSE_SIZE];
  if (judge_upload_reply(reply_head.text, reply_head.length, cause, reply_head.ending,
                         reply_head.cut) == UPLOAD_ACCEPTED)
    return 0;
  report_failure(host, port, "upload", cause);
  return 1;
}

int check_reply_passes(const char *buffer, int32_t count) {
  return count >= ACCEPTED_CHECK_MIN_REPLY &&
         memcmp(buffer, REPLY_MARKER, REPLY_MARKER_LENGTH) == 0 &&
         memcmp(buffer + REPLY_MARKER_LENGTH, ACCEPTED_CODE, 2) == 0 &&
         reply_head.ending != REPLY_SHORT;
}

void report_refused_check(const char *host, int32_t port) {
  char cause[FAILURE_CAUSE_SIZE];
  UploadVerdict verdict = judge_upload_reply(reply_head.text, reply_head.length, cause,
                                             reply_head.ending, reply_head.cut);
  // A reply that was cut but begins with the marker is still too short.
  if (verdict == UPLOAD_ACCEPTED && reply_head.ending != REPLY_WHOLE) {
    snprintf(cause, FAILURE_CAUSE_SIZE, "cut: %s", reply_head.cut);
    verdict = UPLOAD_CUT;
  }
  if (verdict == UPLOAD_ACCEPTED || verdict == UPLOAD_REFUSED)
    quote_cause(cause, "refused", reply_head.text, reply_head.length);
  report_failure(host, port, "check", cause);
}

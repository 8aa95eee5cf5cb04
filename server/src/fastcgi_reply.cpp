// The replies zq-rankd writes through libfcgi: every one carries a
// Content-Length and is never cached. A request is ended without libfcgi's
// lingering close where its input can be read through.
#include "fastcgi_reply.h"

#include <cstdio>

void reply(FCGX_Request &request, int status, const char *reason_phrase,
           const char *content_type, const std::string &body) {
  // libfcgi's own printf knows no %zu; the head is formatted here.
  char head[256];
  int length = snprintf(head, sizeof(head),
                        "Status: %d %s\r\n"
                        "Content-Type: %s\r\n"
                        "Content-Length: %zu\r\n"
                        "Cache-Control: no-store\r\n"
                        "\r\n",
                        status, reason_phrase, content_type, body.size());
  FCGX_PutStr(head, length, request.out);
  FCGX_PutStr(body.data(), (int)body.size(), request.out);
}

void reply_text(FCGX_Request &request, int status, const char *reason_phrase,
                const std::string &line) {
  reply(request, status, reason_phrase, "text/plain; charset=us-ascii", line + "\n");
}

void reply_page(FCGX_Request &request, const std::string &page) {
  reply(request, 200, "OK", "text/html; charset=utf-8", page);
}

std::string parameter(FCGX_Request &request, const char *name) {
  const char *value = FCGX_GetParam(name, request.envp);
  return value ? value : "";
}

// libfcgi's own close of a request's connection lingers: it shuts the
// sending side and waits (poll) until the web server has closed its end, so
// that bytes the responder never read cannot turn the close into a reset
// that loses the reply. That wait is a sleep and a wake-up per request.
// Here a request's input is read to its end instead (a GET has none: the
// web server has sent its empty end already), so that nothing unread is
// left, and the request is detached: its connection is then closed at once.
// false when the input is longer than MAX_INPUT_READ_AT_CLOSE, which is
// left to the lingering close.
constexpr int MAX_INPUT_READ_AT_CLOSE = 64 * 1024;

bool read_input_through(FCGX_Request &request) {
  char skipped[4096];
  int total = 0, n;
  // A read shorter than asked for has reached the end.
  do {
    n = FCGX_GetStr(skipped, (int)sizeof(skipped), request.in);
    total += n;
  } while (n == (int)sizeof(skipped) && total < MAX_INPUT_READ_AT_CLOSE);
  if (n == (int)sizeof(skipped))
    return false;
  FCGX_Detach(&request);
  return true;
}

void finish(FCGX_Request &request) {
  read_input_through(request);
  FCGX_Finish_r(&request);
}

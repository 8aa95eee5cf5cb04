// What a reply says about itself, judged by its first bytes.
//
// An upload fails when its reply (in proxy mode, its body) says so:
//  - it begins with an HTTP/1.x status line whose code is 4xx or 5xx (some
//    servers send one even to an HTTP/0.9 request);
//  - it is a web server's error page: an HTML document whose <title> begins
//    with a 4xx or 5xx code, as nginx, Apache, lighttpd and IIS send them;
//  - it begins with the reply marker "*zq*" and two digits other than "00",
//    the ranking service's own word for a refusal.
// After a status line below 400 the body that follows the header is judged.
// Any other reply that ended whole counts as accepted, so that a server
// answering with any text of its own keeps working.
//
// A reply that did not end whole (ReplyHead.ending: a time-out or a
// connection error, or through a proxy a close before the length its
// header gives) fails, unless its bytes decide it: an upload reply that
// begins with "*zq*00" is accepted even when broken off, and one that says
// it failed fails with that cause. An acceptance check passes on a reply of
// "*zq*00" and one byte more however it ended (registration.cpp).
#pragma once

#include "net/http_exchange.h"
#include "net/status_line.h"

#include <cstdint>

enum UploadVerdict {
  UPLOAD_ACCEPTED = 0,
  UPLOAD_FAILING_STATUS,
  UPLOAD_ERROR_PAGE,
  UPLOAD_REFUSED,
  UPLOAD_CUT,
};

// Judges the first length bytes of a reply. For a failed upload, cause
// (FAILURE_CAUSE_SIZE bytes) receives what the failure line shows:
// "status: HTTP/1.1 503 Service Unavailable", "error page: 502 Bad
// Gateway" or "refused: *zq*02 registrations are closed".
// With ending other than REPLY_WHOLE, a reply that neither begins with the
// accepted marker nor says that it failed is UPLOAD_CUT, and cause is
// "cut: " and the cut text (ReplyHead.cut); a reply that was short of its
// length is UPLOAD_CUT even when it begins with the marker.
UploadVerdict judge_upload_reply(const char *reply, int32_t length, char *cause,
                                 ReplyEnding ending = REPLY_WHOLE, const char *cut = "");

// Judges an exchange's reply, as its ReplyHead holds it, as an upload's.
// Non-zero when the upload failed; the failure line then says why:
// "HOST:PORT: upload: CAUSE".
int upload_failed(const ReplyHead &reply, const char *host, int32_t port);

// Whether an acceptance check's reply says that registrations are open:
// the count of reply bytes is at least that of the accepted marker "*zq*00"
// and one byte more, the buffer begins with the marker, and the reply
// (ending, as its ReplyHead tells) was not a proxy's reply closed short of
// its length.
int check_reply_passes(const char *buffer, int32_t count, ReplyEnding ending);

// Writes the failure line of an acceptance check whose reply did not begin
// with the acceptance marker and a byte more:
// "HOST:PORT: check: refused: " and the reply's first line, or the cause as
// for an upload when the reply is a failing status or an error page, or
// "check: cut: " and how it was cut when it did not end whole.
void report_refused_check(const ReplyHead &reply, const char *host, int32_t port);

// The status line that opens an HTTP/1.x reply, "HTTP/1.1 200 OK", as the
// exchange (taking a proxy's header off) and the judgement (reading a
// reply's outcome) both read it.
#pragma once

#include <cstdint>

// "HTTP/1.0" or "HTTP/1.1": the version that opens a status line.
constexpr int STATUS_VERSION_LENGTH = 8;
// "HTTP/1.x NNN": the status line's start, as far as it is read.
constexpr int STATUS_PREFIX_LENGTH = 12;
// Codes from 400 on say that a request failed. Through a proxy the
// exchange counts such a reply for nothing. The judgement of a reply's
// bytes takes only 4xx and 5xx as failures and judges the body after any
// other code, so that a server's odd code of its own keeps working.
constexpr int FIRST_FAILING_STATUS = 400;
constexpr int FIRST_UNKNOWN_STATUS = 600;

// Whether the length bytes of text begin with "HTTP/1.0" or "HTTP/1.1".
bool has_status_version(const char *text, int32_t length);

// The status code of a reply that begins "HTTP/1.x NNN", or 0.
int http_status_code(const char *reply, int32_t length);

// Whether a status code is a 4xx or 5xx one.
bool failing_status(int code);

// The reason phrases of the HTTP status codes that say a request failed
// (4xx and 5xx), by which an error page is known from its title.
#pragma once

#include <cstdint>

// Whether the length bytes of text are the reason phrase of a 4xx or 5xx
// status, compared without regard to case: the IANA status registry's, an
// earlier name that servers still send ("Request Entity Too Large",
// "Gateway Time-out"), or a well-known server's own (nginx's "Service
// Temporarily Unavailable", Apache's "Proxy Error").
bool is_failure_reason_phrase(const char *text, int32_t length);

// Whether the first three of the length bytes of text are the digits of a
// 4xx or 5xx code.
bool is_failure_code(const char *text, int32_t length);

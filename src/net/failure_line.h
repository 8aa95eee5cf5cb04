// The one line on standard error that tells why an exchange, or what its
// reply said, counts for nothing:
//   zq-register: HOST:PORT: STEP: CAUSE
// for a player who started the program from a terminal or writes a bug
// report. Bytes of the host and of a quoted text that are not printable
// ASCII are shown as "?", so that the line stays one line.
#pragma once

#include <cstdint>

// How much of a quoted text (a status line, a title, a reply's first line)
// the line shows.
constexpr int QUOTED_TEXT_KEPT = 80;
constexpr int FAILURE_CAUSE_SIZE = 160;

void report_failure(const char *host, int32_t port, const char *step, const char *cause);
// The cause is a Winsock error code, shown in words where it is known.
// Writes the words for code into cause (size bytes), with
// detail after them and the code's name and number last: "timed out after
// 3 bytes (WSAETIMEDOUT 10060)".
void socket_error_cause(char *cause, int size, int code, const char *detail);
void report_socket_failure(const char *host, int32_t port, const char *step, int code);
// Copies text up to its first line end (or NUL, or length bytes, or
// QUOTED_TEXT_KEPT bytes) into shown, of size at least QUOTED_TEXT_KEPT + 1,
// with every byte that is not printable ASCII shown as "?".
void quote_first_line(char *shown, const char *text, int32_t length);

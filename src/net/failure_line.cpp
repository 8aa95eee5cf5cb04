// The failure line of the HTTP exchange and of the replies it brings.
#include "net/failure_line.h"

#include "platform.h"

#include <cstdio>

namespace {

// The name that opens every failure line, before the host and port.
constexpr const char FAILURE_LINE_PREFIX[] = "zq-register";
// Room for the shown host and its NUL, so a longer host is cut at 255 bytes.
constexpr int SHOWN_HOST_SIZE = 256;

struct SocketErrorText {
  int code;
  const char *name;
  const char *wording;
};
// The Winsock causes in words. Others are shown by their number.
const SocketErrorText SOCKET_ERROR_TEXTS[] = {
    {WSAETIMEDOUT, "WSAETIMEDOUT", "timed out"},
    {WSAECONNREFUSED, "WSAECONNREFUSED", "connection refused"},
    {WSAECONNRESET, "WSAECONNRESET", "connection reset by the peer"},
    {WSAECONNABORTED, "WSAECONNABORTED", "connection aborted"},
    {WSAENETUNREACH, "WSAENETUNREACH", "network unreachable"},
    {WSAEHOSTUNREACH, "WSAEHOSTUNREACH", "host unreachable"},
    {WSAENETDOWN, "WSAENETDOWN", "network down"},
    {WSAEADDRNOTAVAIL, "WSAEADDRNOTAVAIL", "address not available"},
    {WSAEACCES, "WSAEACCES", "permission denied"},
    {WSAEMFILE, "WSAEMFILE", "too many open sockets"},
    {WSAENOBUFS, "WSAENOBUFS", "out of buffer space"},
    {WSANOTINITIALISED, "WSANOTINITIALISED", "socket library not started"},
    {WSASYSNOTREADY, "WSASYSNOTREADY", "network subsystem not ready"},
    {WSAVERNOTSUPPORTED, "WSAVERNOTSUPPORTED", "Winsock 1.1 not supported"},
    {WSAHOST_NOT_FOUND, "WSAHOST_NOT_FOUND", "host not found"},
    {WSATRY_AGAIN, "WSATRY_AGAIN", "no answer from the name server"},
    {WSANO_RECOVERY, "WSANO_RECOVERY", "name server failure"},
    {WSANO_DATA, "WSANO_DATA", "no IPv4 address for the name"},
};

// Printable ASCII runs from space to '~'. A tab, a line end or any byte of 0x80 and above fails
// and is shown as "?".
bool printable(char c) {
  return c >= 0x20 && c < 0x7f;
}

} // namespace

void report_failure(const char *host, int32_t port, const char *step, const char *cause) {
  char shown_host[SHOWN_HOST_SIZE];
  int i = 0;
  // A space in the host is shown as "?" too, so the host stays one field of the line. A null or
  // empty host leaves shown_host empty, and it is then shown as "(no host)".
  for (; host && host[i] && i < SHOWN_HOST_SIZE - 1; i++)
    shown_host[i] = host[i] != ' ' && printable(host[i]) ? host[i] : '?';
  shown_host[i] = '\0';
  // The port is shown from its low 16 bits: 65616 is shown as 80.
  fprintf(stderr, "%s: %s:%u: %s: %s\n", FAILURE_LINE_PREFIX,
          shown_host[0] ? shown_host : "(no host)", (unsigned)(u_short)port, step, cause);
}

void socket_error_cause(char *cause, int size, int code, const char *detail) {
  // A code that is not in the table keeps this number-only text. A known code's words overwrite it
  // whole.
  snprintf(cause, (size_t)size, "Winsock error %d%s", code, detail);
  for (const SocketErrorText &text : SOCKET_ERROR_TEXTS)
    if (text.code == code)
      snprintf(cause, (size_t)size, "%s%s (%s %d)", text.wording, detail, text.name,
               code);
}

void report_socket_failure(const char *host, int32_t port, const char *step, int code) {
  // The detail is empty, so a known code reads as "connection refused (WSAECONNREFUSED 10061)".
  char cause[FAILURE_CAUSE_SIZE];
  socket_error_cause(cause, sizeof(cause), code, "");
  report_failure(host, port, step, cause);
}

void quote_first_line(char *shown, const char *text, int32_t length) {
  // A text that opens with a line end, or a length of 0 or less, gives the empty string. A status
  // line of 100 bytes keeps its first 80.
  int i = 0;
  for (; i < length && i < QUOTED_TEXT_KEPT && text[i] && text[i] != '\r' &&
         text[i] != '\n';
       i++)
    shown[i] = printable(text[i]) ? text[i] : '?';
  shown[i] = '\0';
}

// One HTTP GET over a fresh TCP connection, direct (HTTP/0.9) or through a
// proxy (HTTP/1.1 request line), with an optional log of the exchange. The
// caller says which, and where the reply's head goes.
#pragma once

#include "net/failure_line.h"

#include <cstdint>

constexpr int EXCHANGE_BUFFER_SIZE = 8448; // the request, then each chunk
constexpr int RECEIVE_CHUNK_SIZE = 8192;
constexpr int SEND_PIECE_SIZE = 1024;
// The longest target that fits the exchange buffer with " HTTP/1.1\r\n\r\n"
// and "GET " around it and a NUL.
constexpr int MAX_TARGET_LENGTH = 8430;
constexpr const char EXCHANGE_LOG_NAME[] = "log.html";
// How much of a reply the log keeps: its first 1 MiB. A longer reply is
// followed in the log by one line that says how many bytes were left out.
constexpr int32_t LOG_REPLY_LIMIT = 1048576;

// How the last exchange's reply ended.
enum ReplyEnding {
  // The peer closed the connection, or, through a proxy, the length that
  // the reply's header gives has arrived.
  REPLY_WHOLE = 0,
  // A time-out or a connection error ended it: what arrived may still say
  // enough (reply_judgement.h).
  REPLY_BROKEN_OFF,
  // Through a proxy, the connection closed before the length that the
  // header gives had arrived.
  REPLY_SHORT,
};

// How the exchange goes: options that the caller reads from wherever it
// keeps them (the program: its launch options).
struct ExchangeOptions {
  int32_t proxy_mode;   // 1: the host is a proxy; HTTP/1.1 request line
  int32_t log_exchange; // 1: the exchange goes to "log.html"
};

// The first bytes of an exchange's reply as received, whether or not
// they fitted the caller's buffer (in proxy mode with the header taken off,
// when it ended within them, and a chunked body decoded), NUL-terminated:
// what a reply is judged by (reply_judgement.h). Emptied when an exchange
// starts. An error page's title may come after a long <head>, so a good
// part of the reply is kept.
constexpr int32_t REPLY_HEAD_SIZE = 8192;
// Room for the cut text, with "cut: " before it, in a failure line's cause.
constexpr int REPLY_CUT_SIZE = FAILURE_CAUSE_SIZE - 8;
struct ReplyHead {
  char text[REPLY_HEAD_SIZE + 1];
  int32_t length;
  ReplyEnding ending;
  // With an ending other than REPLY_WHOLE, how the reply was cut, for the
  // failure line: "timed out after 3 bytes (WSAETIMEDOUT 10060)".
  char cut[REPLY_CUT_SIZE];
};

// Sends "GET <target>" to host:port and collects the reply until the peer
// closes the connection, or, in proxy mode, until the length that the
// reply's header gives has arrived (reply_framing.h). A reply that stays
// silent for the receive time-out, lasts the exchange time-out or meets a
// connection error ends there; head.ending tells which. head is emptied
// first and then holds the reply's head.
//   buffer, buffer_size: where the reply goes, NUL-terminated; chunks are
//     stored whole while they fit with their NUL, and none after the first
//     that does not. Null buffer: count only.
//   host: dotted IPv4 address or host name; port: low 16 bits used.
//   target: at most MAX_TARGET_LENGTH bytes, sent as it is.
// In proxy mode (options.proxy_mode) the request line ends
// " HTTP/1.1" and a header in front of the stored reply is taken off; a
// chunked body is then decoded in the buffer.
// Result: the count of reply bytes received, less the header taken off (of
// a chunked body whose header was taken off, the count of its data bytes);
// 0 when the exchange failed before the request went out, when nothing came
// back, or, in proxy mode, when the status code is 400 or above.
// With options.log_exchange the request and the reply as received go
// to "log.html", replacing what it held; of the reply only the first
// LOG_REPLY_LIMIT bytes, then a line with the count of the bytes left out.
// An exchange that yields 0 writes one line on standard error
// (failure_line.h): the host and port, the step that failed (request,
// start-up, socket, look-up, connect, send, receive, time-out, status) and
// the cause:
//   zq-register: HOST:PORT: STEP: CAUSE
int32_t http_exchange(const ExchangeOptions &options, ReplyHead &head, char *buffer,
                      int32_t buffer_size, const char *host, int32_t port,
                      const char *target);

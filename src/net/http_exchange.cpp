// The HTTP exchange over the Winsock layer.
//
// Request forms, with no header lines:
//   direct: "GET " target "\r\n"                      (HTTP/0.9)
//   proxy:  "GET " target " HTTP/1.1\r\n\r\n"
// A direct reply is the body alone. A proxy reply opens with a status line
// and header lines up to a blank line; these are taken off the stored text.
#include "net/http_exchange.h"

#include "net/failure_line.h"
#include "net/reply_framing.h"
#include "net/send_in_pieces.h"
#include "net/status_line.h"
#include "platform.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr WORD WINSOCK_VERSION_1_1 = MAKEWORD(1, 1);
constexpr const char DIRECT_REQUEST_END[] = "\r\n";
constexpr const char PROXY_REQUEST_END[] = " HTTP/1.1\r\n\r\n";
constexpr const char HEADER_END[] = "\r\n\r\n";
constexpr int HEADER_END_LENGTH = 4;

// The line that ends a log whose reply was cut at LOG_REPLY_LIMIT bytes.
constexpr const char LOG_CUT_LINE[] =
    "\n[%lld more bytes of the reply were left out of this log]\n";
constexpr int LOG_CUT_LINE_SIZE = 96;
constexpr int TARGET_CAUSE_SIZE = 64;

static_assert(4 + MAX_TARGET_LENGTH + sizeof(PROXY_REQUEST_END) <= EXCHANGE_BUFFER_SIZE,
              "the longest request fits the exchange buffer");
static_assert(RECEIVE_CHUNK_SIZE + 1 <= EXCHANGE_BUFFER_SIZE,
              "a chunk and its NUL fit the exchange buffer");

// One exchange: what it holds and what it has seen, from the start of the
// socket library to its end.
struct Exchange {
  const ExchangeOptions *options;
  ReplyHead *head;
  const char *host;
  int32_t port;
  bool started;
  SOCKET s;
  int send_error;
  int receive_error;
  // Reply bytes received, for the log's limit and the failure line; unlike
  // the count it never stops growing.
  long long received;
  // Reply bytes received, saturated at INT32_MAX, less the header taken off.
  int32_t count;
  // Where the next stored chunk goes; the buffer's start while none is.
  char *write_position;
  int status;
  // Through a proxy: whether the header's end has been seen in the reply's
  // head, how the body's length is given, how much of the body arrived (of
  // a chunked body, its data bytes), and whether the whole of it has.
  bool header_seen;
  ReplyFraming framing;
  ChunkedBody chunked;
  long long body_received;
  bool complete;
};

// Takes the status line and header lines off the NUL-terminated reply in
// text when it opens with an HTTP/1.x status line and holds the blank line
// that ends the header. Returns the header's length, or 0.
int32_t remove_header(char *text) {
  if (!has_status_version(text, (int32_t)strlen(text)))
    return 0;
  char *end = strstr(text, HEADER_END);
  if (!end)
    return 0;
  char *body = end + HEADER_END_LENGTH;
  memmove(text, body, strlen(body) + 1);
  return (int32_t)(body - text);
}

// Starts the socket library, makes the socket, finds the host's address and
// connects. False when a step failed; its failure line is written.
bool connect_to_host(Exchange &x) {
  WSADATA wsa_data;
  int started = WSAStartup(WINSOCK_VERSION_1_1, &wsa_data);
  if (started != 0) {
    report_socket_failure(x.host, x.port, "start-up", started);
    return false;
  }
  x.started = true;
  x.s = socket(AF_INET, SOCK_STREAM, 0);
  if (x.s == INVALID_SOCKET) {
    report_socket_failure(x.host, x.port, "socket", WSAGetLastError());
    return false;
  }

  struct sockaddr_in address;
  memset(&address, 0, sizeof(address));
  u_long ip = inet_addr(x.host);
  if (ip == INADDR_NONE) {
    struct hostent *entry = gethostbyname(x.host);
    if (!entry || !entry->h_addr_list || !entry->h_addr_list[0]) {
      report_socket_failure(x.host, x.port, "look-up",
                            entry ? WSANO_DATA : WSAGetLastError());
      return false;
    }
    memcpy(&address.sin_addr.s_addr, entry->h_addr_list[0], 4);
  } else {
    address.sin_addr.s_addr = (uint32_t)ip;
  }
  address.sin_family = AF_INET;
  address.sin_port = htons((u_short)x.port);
  if (connect(x.s, (struct sockaddr *)&address, sizeof(address)) == SOCKET_ERROR) {
    report_socket_failure(x.host, x.port, "connect", WSAGetLastError());
    return false;
  }
  return true;
}

// Builds the request in exchange and sends it, noting a send's failure.
void send_request(Exchange &x, char *exchange, const char *target) {
  strcpy(exchange, "GET ");
  strcat(exchange, target);
  strcat(exchange, x.options->proxy_mode ? PROXY_REQUEST_END : DIRECT_REQUEST_END);
  // A successful call leaves the last error as it was: cleared first, it
  // tells afterwards whether a send failed.
  WSASetLastError(0);
  send_in_pieces(x.s, exchange, (int32_t)strlen(exchange));
  x.send_error = WSAGetLastError();
}

// Opens the log when it is asked for and writes the request, still in
// exchange, to it; null when there is no log.
FILE *open_log(const Exchange &x, const char *exchange) {
  if (!x.options->log_exchange)
    return nullptr;
  FILE *log = _fsopen(EXCHANGE_LOG_NAME, "wb", _SH_DENYNO);
  if (log)
    fputs(exchange, log);
  return log;
}

// Follows the body of a proxy's reply through one more chunk, which the
// reply's head has already taken, to see when it is complete.
void follow_body(Exchange &x, const char *chunk, int n) {
  if (!x.header_seen) {
    // The blank line may have begun in the chunk before.
    long long from = x.received - (long long)HEADER_END_LENGTH + 1;
    if (from >= x.head->length)
      return;
    int32_t end = header_end(x.head->text, x.head->length, (int32_t)from);
    if (end < 0)
      return;
    x.header_seen = true;
    if (http_status_code(x.head->text, x.head->length) != 0)
      x.framing = reply_framing(x.head->text, end);
    // The body's first bytes are the rest of this chunk.
    int32_t header_in_chunk = (int32_t)(end - x.received);
    chunk += header_in_chunk;
    n -= header_in_chunk;
  }
  if (x.framing.kind == BODY_CHUNKED) {
    x.body_received += take_chunked(x.chunked, chunk, n, nullptr);
    x.complete = x.chunked.state == CHUNK_DONE;
  } else {
    x.body_received += n;
    x.complete =
        x.framing.kind == BODY_CONTENT_LENGTH && x.body_received >= x.framing.length;
  }
}

// Notes in the reply's head how the reply ended, once the receiving has stopped.
void note_ending(const Exchange &x) {
  x.head->ending = REPLY_WHOLE;
  x.head->cut[0] = '\0';
  char detail[TARGET_CAUSE_SIZE];
  snprintf(detail, sizeof(detail), " after %lld bytes", x.received);
  if (x.complete)
    return;
  if (x.receive_error != 0) {
    x.head->ending = REPLY_BROKEN_OFF;
    socket_error_cause(x.head->cut, sizeof(x.head->cut), x.receive_error, detail);
  } else if (x.framing.kind == BODY_CONTENT_LENGTH) {
    x.head->ending = REPLY_SHORT;
    snprintf(x.head->cut, sizeof(x.head->cut), "closed after %lld of %lld body bytes",
             x.body_received, x.framing.length);
  } else if (x.framing.kind == BODY_CHUNKED) {
    x.head->ending = REPLY_SHORT;
    snprintf(x.head->cut, sizeof(x.head->cut), "closed before the last chunk%s", detail);
  }
}

// Receives the reply until the peer closes (or the layer gives up, or a
// proxy's reply is complete), storing the chunks that fit into buffer,
// keeping the reply's head and writing the reply to the log.
void receive_and_log(Exchange &x, char *exchange, char *buffer, int32_t buffer_size,
                     FILE *log) {
  while (!x.complete) {
    WSASetLastError(0);
    int n = recv(x.s, exchange, RECEIVE_CHUNK_SIZE, 0);
    if (n == 0 || n == SOCKET_ERROR) {
      // 0 after a time-out, SOCKET_ERROR after an error: both end the reply.
      x.receive_error = WSAGetLastError();
      break;
    }
    if (buffer && (int64_t)x.count + n < (int64_t)buffer_size) {
      memcpy(x.write_position, exchange, (size_t)n);
      x.write_position += n;
      *x.write_position = '\0';
    }
    for (int i = 0; i < n && x.head->length < REPLY_HEAD_SIZE; i++)
      x.head->text[x.head->length++] = exchange[i];
    x.head->text[x.head->length] = '\0';
    if (x.options->proxy_mode)
      follow_body(x, exchange, n);
    exchange[n] = '\0';
    if (log && x.received < LOG_REPLY_LIMIT) {
      if (x.received + n > LOG_REPLY_LIMIT)
        exchange[LOG_REPLY_LIMIT - x.received] = '\0';
      fputs(exchange, log);
    }
    x.received += n;
    // The count saturates rather than wrap on a reply of 2 GB or more.
    x.count = (int64_t)x.count + n > INT32_MAX ? INT32_MAX : x.count + n;
  }
  note_ending(x);
  if (log) {
    if (x.received > LOG_REPLY_LIMIT) {
      char line[LOG_CUT_LINE_SIZE];
      snprintf(line, sizeof(line), LOG_CUT_LINE, x.received - LOG_REPLY_LIMIT);
      fputs(line, log);
    }
    fclose(log);
  }
}

// Takes the header off in proxy mode and judges the status: a reply that
// counts for nothing, a failing status or an empty reply (or body), gets
// the count 0 and its failure line.
void judge(Exchange &x, char *buffer) {
  if (x.options->proxy_mode) {
    x.status = http_status_code(x.head->text, x.head->length);
    bool chunked = x.framing.kind == BODY_CHUNKED;
    int32_t header = buffer && x.write_position != buffer ? remove_header(buffer) : 0;
    if (header != 0 && chunked) {
      // The count is of the body's data, not of its chunks' framing.
      x.count = x.body_received > INT32_MAX ? INT32_MAX : (int32_t)x.body_received;
      decode_chunked_in_place(buffer, (int32_t)strlen(buffer));
    } else {
      x.count -= header;
    }
    if (x.status >= FIRST_FAILING_STATUS)
      x.count = 0;
  }
  char shown[QUOTED_TEXT_KEPT + 1];
  quote_first_line(shown, x.head->text, x.head->length);
  if (x.options->proxy_mode && remove_header(x.head->text) != 0) {
    x.head->length = (int32_t)strlen(x.head->text);
    if (x.framing.kind == BODY_CHUNKED)
      x.head->length = decode_chunked_in_place(x.head->text, x.head->length);
  }
  if (x.count != 0)
    return;
  // A failing status, an error or time-out before any byte came, a send
  // that failed, or a peer that closed without a reply (or, through a
  // proxy, without a body).
  if (x.status >= FIRST_FAILING_STATUS)
    report_failure(x.host, x.port, "status", shown);
  else if (x.receive_error == WSAETIMEDOUT)
    report_socket_failure(x.host, x.port, "time-out", x.receive_error);
  else if (x.send_error != 0)
    report_socket_failure(x.host, x.port, "send", x.send_error);
  else if (x.receive_error != 0)
    report_socket_failure(x.host, x.port, "receive", x.receive_error);
  else if (x.received == 0)
    report_failure(x.host, x.port, "receive", "the connection closed with no reply");
  else
    report_failure(x.host, x.port, "receive", "the reply has no body");
}

// Gives back what the exchange holds, in the reverse order of taking it.
void release(Exchange &x) {
  if (x.s != INVALID_SOCKET)
    closesocket(x.s);
  if (x.started)
    WSACleanup();
}

} // namespace

void send_in_pieces(SOCKET s, const char *data, int32_t length) {
  int32_t whole = length / SEND_PIECE_SIZE;
  for (int32_t i = 0; i < whole; i++)
    send(s, data + i * SEND_PIECE_SIZE, SEND_PIECE_SIZE, 0);
  int32_t rest = length % SEND_PIECE_SIZE;
  if (rest > 0)
    send(s, data + whole * SEND_PIECE_SIZE, rest, 0);
}

int32_t http_exchange(const ExchangeOptions &options, ReplyHead &head, char *buffer,
                      int32_t buffer_size, const char *host, int32_t port,
                      const char *target) {
  head.length = 0;
  head.text[0] = '\0';
  head.ending = REPLY_WHOLE;
  head.cut[0] = '\0';
  Exchange x = {};
  x.options = &options;
  x.head = &head;
  x.host = host;
  x.port = port;
  x.s = INVALID_SOCKET;
  x.write_position = buffer;
  x.framing = {BODY_UNTIL_CLOSE, 0};
  x.chunked = {CHUNK_SIZE, 0, false};
  if (!host || !target) {
    report_failure(host, port, "request", "no host or no target");
  } else if (strlen(target) > (size_t)MAX_TARGET_LENGTH) {
    char cause[TARGET_CAUSE_SIZE];
    snprintf(cause, sizeof(cause), "the target is longer than %d bytes",
             MAX_TARGET_LENGTH);
    report_failure(host, port, "request", cause);
  } else if (connect_to_host(x)) {
    char exchange[EXCHANGE_BUFFER_SIZE];
    send_request(x, exchange, target);
    FILE *log = open_log(x, exchange);
    receive_and_log(x, exchange, buffer, buffer_size, log);
    judge(x, buffer);
  }
  release(x);
  return x.count;
}

// The end of a proxy's reply: header, Content-Length, chunked coding.
#include "net/reply_framing.h"

#include <cstring>

namespace {

constexpr const char HEADER_END[] = "\r\n\r\n";
constexpr int HEADER_END_LENGTH = 4;
constexpr const char CONTENT_LENGTH_FIELD[] = "content-length:";
constexpr const char TRANSFER_ENCODING_FIELD[] = "transfer-encoding:";
constexpr const char CHUNKED_CODING[] = "chunked";
// A chunk size or a length beyond this is taken as nonsense: no reply
// through this exchange comes near it.
constexpr long long LARGEST_LENGTH = 1LL << 40;

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

bool is_space(char c) {
  return c == ' ' || c == '\t';
}

// Whether the line at text (length bytes) begins with field, a lower-case
// name and its colon, compared without regard to case.
bool line_names(const char *text, int32_t length, const char *field) {
  int32_t n = (int32_t)strlen(field);
  if (length < n)
    return false;
  for (int32_t i = 0; i < n; i++)
    if (lower(text[i]) != field[i])
      return false;
  return true;
}

// Gives -1 for any byte that is not a hex digit, which ends a chunk's size.
int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

} // namespace

int32_t header_end(const char *text, int32_t length, int32_t from) {
  // The search stops at the first NUL within length, and a from below 0 counts as 0. The result is
  // the offset just past the blank line: "HTTP/1.1 200 OK\r\n\r\nhi" gives 19.
  int32_t end = (int32_t)strnlen(text, (size_t)length);
  for (int32_t i = from < 0 ? 0 : from; i + HEADER_END_LENGTH <= end; i++)
    if (memcmp(text + i, HEADER_END, HEADER_END_LENGTH) == 0)
      return i + HEADER_END_LENGTH;
  return -1;
}

ReplyFraming reply_framing(const char *header, int32_t length) {
  ReplyFraming framing = {BODY_UNTIL_CLOSE, 0};
  bool chunked = false;
  // Lines end at LF, so a CR stays at each line's end. A later Content-Length line replaces an
  // earlier one.
  for (int32_t line = 0; line < length;) {
    int32_t end = line;
    while (end < length && header[end] != '\n')
      end++;
    int32_t line_length = end - line;
    const char *text = header + line;
    if (line_names(text, line_length, CONTENT_LENGTH_FIELD)) {
      int32_t i = (int32_t)strlen(CONTENT_LENGTH_FIELD);
      while (i < line_length && is_space(text[i]))
        i++;
      long long value = 0;
      bool digits = false;
      // Digits stop at the first other byte, so "Content-Length: 12abc" gives 12. Once the value
      // passes LARGEST_LENGTH the loop stops and the value is dropped, leaving the framing as it
      // was.
      for (;
           i < line_length && text[i] >= '0' && text[i] <= '9' && value <= LARGEST_LENGTH;
           i++) {
        value = value * 10 + (text[i] - '0');
        digits = true;
      }
      if (digits && value <= LARGEST_LENGTH) {
        framing.kind = BODY_CONTENT_LENGTH;
        framing.length = value;
      }
    } else if (line_names(text, line_length, TRANSFER_ENCODING_FIELD)) {
      // The last coding is the one that frames the body.
      int32_t last = line_length;
      while (last > 0 && (is_space(text[last - 1]) || text[last - 1] == '\r'))
        last--;
      int32_t n = (int32_t)strlen(CHUNKED_CODING);
      // Only the field's end is checked, after trailing spaces and CR: "gzip, chunked" counts and
      // "chunked, gzip" does not. Each such line overrides the one before.
      chunked = last >= n;
      for (int32_t i = 0; chunked && i < n; i++)
        chunked = lower(text[last - n + i]) == CHUNKED_CODING[i];
    }
    line = end + 1;
  }
  // Chunked coding wins over any Content-Length, whatever their order.
  if (chunked)
    framing = {BODY_CHUNKED, 0};
  return framing;
}

// The state in body carries over between calls, so a size, a line end or a chunk's data may be
// split across calls. The result counts only this call's data bytes.
int32_t take_chunked(ChunkedBody &body, const char *in, int32_t length, char *out) {
  int32_t data = 0;
  for (int32_t i = 0; i < length; i++) {
    char c = in[i];
    switch (body.state) {
    case CHUNK_SIZE: {
      int digit = hex_value(c);
      if (digit >= 0 && body.size <= LARGEST_LENGTH) {
        body.size = body.size * 16 + digit;
        body.size_digits = true;
      } else if (!body.size_digits || body.size > LARGEST_LENGTH) {
        body.state = CHUNK_MALFORMED;
      } else {
        // A byte after the size other than LF (a CR, or ";" before an extension) waits for the
        // line's LF. A size of 0 leads to the trailer.
        body.state =
            c == '\n' ? (body.size == 0 ? CHUNK_TRAILER : CHUNK_DATA) : CHUNK_SIZE_LINE;
      }
      break;
    }
    case CHUNK_SIZE_LINE:
      if (c == '\n')
        body.state = body.size == 0 ? CHUNK_TRAILER : CHUNK_DATA;
      break;
    case CHUNK_DATA: {
      long long left = length - i;
      // Takes as much of the chunk as this input holds. out may be in itself, since out + data
      // never passes in + i.
      int32_t n = (int32_t)(body.size < left ? body.size : left);
      if (out)
        memmove(out + data, in + i, (size_t)n);
      data += n;
      body.size -= n;
      i += n - 1;
      if (body.size == 0)
        body.state = CHUNK_DATA_END;
      break;
    }
    case CHUNK_DATA_END:
      if (c == '\n') {
        body.state = CHUNK_SIZE;
        body.size = 0;
        body.size_digits = false;
      } else if (c != '\r') {
        body.state = CHUNK_MALFORMED;
      }
      break;
    // An empty line ends the body. Any other trailer line is skipped up to its LF.
    case CHUNK_TRAILER:
      body.state = c == '\n'   ? CHUNK_DONE
                   : c == '\r' ? CHUNK_TRAILER_END
                               : CHUNK_TRAILER_LINE;
      break;
    case CHUNK_TRAILER_LINE:
      if (c == '\n')
        body.state = CHUNK_TRAILER;
      break;
    case CHUNK_TRAILER_END:
      body.state = c == '\n' ? CHUNK_DONE : CHUNK_MALFORMED;
      break;
    case CHUNK_DONE:
    case CHUNK_MALFORMED:
      return data;
    }
  }
  return data;
}

int32_t decode_chunked_in_place(char *text, int32_t length) {
  ChunkedBody body = {CHUNK_SIZE, 0, false};
  int32_t data = take_chunked(body, text, length, text);
  // For example, "5\r\nhello\r\n0\r\n\r\n" becomes "hello" with the result 5. The NUL goes at the
  // data's end, which never passes length.
  text[data] = '\0';
  return data;
}

// Where a proxy's reply ends: the header that opens it, the length that the
// header gives its body, and the chunked transfer coding.
//
// A reply through a proxy is complete as soon as the length its header
// gives has arrived: the bytes of a Content-Length, or a chunked body's
// last chunk and the blank line after it. A reply with neither ends when
// the proxy closes the connection. A proxy that keeps its connections open
// (squid by default) never closes after a complete reply, so the exchange
// must see the end for itself.
//
// Implemented: Content-Length, Transfer-Encoding: chunked (which wins over a
// Content-Length), chunk extensions and trailer lines (both skipped).
// Left out: other transfer codings, which end at the close.
#pragma once

#include <cstdint>

enum BodyLength {
  BODY_UNTIL_CLOSE = 0,
  BODY_CONTENT_LENGTH,
  BODY_CHUNKED,
};

struct ReplyFraming {
  BodyLength kind;
  long long length; // with BODY_CONTENT_LENGTH
};

// Where the blank line that ends a header stands in text, just after it;
// -1 when the first length bytes, up to a NUL, hold none. The search starts
// at from, so that a reply arriving in chunks is searched once.
int32_t header_end(const char *text, int32_t length, int32_t from);

// The body's length as the header's length bytes give it.
ReplyFraming reply_framing(const char *header, int32_t length);

enum ChunkState {
  CHUNK_SIZE = 0,  // the hex digits of a chunk's size
  CHUNK_SIZE_LINE, // an extension or the CR after the size, up to its LF
  CHUNK_DATA,      // the chunk's bytes
  CHUNK_DATA_END,  // the CR LF after the chunk's bytes
  CHUNK_TRAILER,   // the start of a trailer line after the last chunk
  CHUNK_TRAILER_LINE,
  CHUNK_TRAILER_END, // the CR of the blank line that ends the body
  CHUNK_DONE,
  CHUNK_MALFORMED, // not chunked after all: decoding stops
};

// A chunked body decoded as it arrives.
struct ChunkedBody {
  ChunkState state;
  long long size; // of the chunk being read; what is left of it in CHUNK_DATA
  bool size_digits;
};

// Takes length bytes of a chunked body. The data bytes among them are
// written to out (which may be in itself: the writing never overtakes the
// reading) unless out is null. Returns the count of data bytes.
int32_t take_chunked(ChunkedBody &body, const char *in, int32_t length, char *out);

// Decodes the chunked body in the first length bytes of text in place, as
// far as it goes, and puts a NUL after the data. Returns the data's length.
int32_t decode_chunked_in_place(char *text, int32_t length);

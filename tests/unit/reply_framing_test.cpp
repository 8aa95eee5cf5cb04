// Where a proxy's reply ends: the body's length as its header gives it, and
// the chunked coding decoded piece by piece as it arrives.
#include "net/reply_framing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(ReplyFraming, TheHeaderGivesTheBodysLength) {
  struct Row {
    std::string header;
    BodyLength kind;
    long long length;
  } rows[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n", BODY_CONTENT_LENGTH, 8},
      {"HTTP/1.1 200 OK\r\ncontent-length:0\r\n\r\n", BODY_CONTENT_LENGTH, 0},
      {"HTTP/1.1 200 OK\r\nCONTENT-LENGTH: \t 12345\r\n\r\n", BODY_CONTENT_LENGTH, 12345},
      {"HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n", BODY_UNTIL_CLOSE, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999\r\n\r\n", BODY_UNTIL_CLOSE,
       0},
      {"HTTP/1.1 200 OK\r\nX-Content-Length: 8\r\n\r\n", BODY_UNTIL_CLOSE, 0},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", BODY_CHUNKED, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 8\r\nTransfer-Encoding: gzip, CHUNKED "
       "\r\n\r\n",
       BODY_CHUNKED, 0},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", BODY_UNTIL_CLOSE,
       0},
      {"HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", BODY_UNTIL_CLOSE, 0},
  };
  // Content-Length's name is matched whole and in any letter case, and spaces and tabs after the
  // colon are skipped. A value that is not a number, or is too large, leaves the body running
  // until close. Transfer-Encoding whose last coding is chunked wins over Content-Length, while
  // chunked followed by another coding does not frame the body.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.header);
    ReplyFraming framing = reply_framing(row.header.data(), (int32_t)row.header.size());
    EXPECT_EQ(framing.kind, row.kind);
    if (row.kind == BODY_CONTENT_LENGTH) {
      EXPECT_EQ(framing.length, row.length);
    }
  }
}

TEST(ReplyFraming, TheHeaderEndsAtTheFirstBlankLineBeforeANul) {
  const std::string text = "HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody\r\n\r\n";
  // The status line takes 17 bytes and "A: b\r\n" 6 more, so the blank line's CRLF is at 23–24 and
  // the end is 25, the first body byte.
  EXPECT_EQ(header_end(text.data(), (int32_t)text.size(), 0), 25);
  // A search from 21 still begins on the CR of the "\r\n\r\n" at 21 and gives 25.
  EXPECT_EQ(header_end(text.data(), (int32_t)text.size(), 21), 25);
  // From 22 the first four-byte run is the one at 29, after "body", giving 33, so "\n\r\n" does
  // not count as a blank line.
  EXPECT_EQ(header_end(text.data(), (int32_t)text.size(), 22), 33);
  // Cut to 24 bytes, the last LF is missing and no end is found.
  EXPECT_EQ(header_end(text.data(), 24, 0), -1);
  // A NUL at 17, right after the status line, ends the search before the CRLFs behind it.
  const std::string nul("HTTP/1.1 200 OK\r\n\0\r\n\r\n", 22);
  EXPECT_EQ(header_end(nul.data(), (int32_t)nul.size(), 0), -1);
}

// The same body split anywhere gives the same data and the same end.
TEST(ChunkedBody, DecodesAsItArrivesWhereverItIsSplit) {
  struct Row {
    const char *what;
    std::string body;
    std::string data;
    ChunkState end;
  } rows[] = {
      {"two chunks and the last", "3\r\nabc\r\nA\r\n0123456789\r\n0\r\n\r\n",
       "abc0123456789", CHUNK_DONE},
      {"an extension and trailers", "4;name=value\r\nwxyz\r\n0\r\nA: 1\r\nB: 2\r\n\r\n",
       "wxyz", CHUNK_DONE},
      {"upper-case hex, bare line feeds", "1F\n" + std::string(31, 'q') + "\n0\n\n",
       std::string(31, 'q'), CHUNK_DONE},
      {"no last chunk yet", "3\r\nabc\r\n", "abc", CHUNK_SIZE},
      {"inside a chunk", "5\r\nab", "ab", CHUNK_DATA},
      {"the last chunk without its blank line", "0\r\n", "", CHUNK_TRAILER},
      {"no size", "\r\nabc", "", CHUNK_MALFORMED},
      {"not hex", "zz\r\nabc\r\n0\r\n\r\n", "", CHUNK_MALFORMED},
      {"data longer than its size", "2\r\nabc\r\n0\r\n\r\n", "ab", CHUNK_MALFORMED},
      {"a size beyond reason", "FFFFFFFFFFFFFFFF\r\n", "", CHUNK_MALFORMED},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // Every split, from 0 (all in the second call) to the full size (all in the first), feeds one
    // shared decoder. It must carry partial size lines, data and line ends across the two calls.
    for (size_t split = 0; split <= row.body.size(); split++) {
      SCOPED_TRACE("split at " + std::to_string(split));
      ChunkedBody body = {CHUNK_SIZE, 0, false};
      // The decoded data can be no longer than the body, so out holds room for all of it.
      std::vector<char> out(row.body.size() + 1);
      int32_t n = take_chunked(body, row.body.data(), (int32_t)split, out.data());
      // The second piece's output is appended after the n bytes the first call wrote.
      n += take_chunked(body, row.body.data() + split, (int32_t)(row.body.size() - split),
                        out.data() + n);
      EXPECT_EQ(std::string(out.data(), (size_t)n), row.data);
      // The state after the last byte tells how far the body got. For example, "5\r\nab" stops in
      // CHUNK_DATA with 3 data bytes still owed.
      EXPECT_EQ(body.state, row.end);
    }
    // The in-place decoder gets the whole body at once with a NUL after it. Reading back up to a
    // NUL checks that the decoder ends the decoded data, and n checks that it counts it. This
    // holds for malformed rows too, where only the data before the fault is kept.
    std::vector<char> text(row.body.begin(), row.body.end());
    text.push_back('\0');
    int32_t n = decode_chunked_in_place(text.data(), (int32_t)row.body.size());
    EXPECT_EQ(std::string(text.data()), row.data);
    EXPECT_EQ(n, (int32_t)row.data.size());
  }
}

} // namespace

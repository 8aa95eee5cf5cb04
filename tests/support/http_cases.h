// The HTTP case files of tests/net/http_cases: one exchange each, read by
// the Linux and the Windows runners (the format is in that folder's
// README.md).
#pragma once

#include "app/registration.h"

#include <cstdint>
#include <string>
#include <vector>

enum class CaseBuffer { holds_text, untouched, not_examined };

struct HttpCase {
  std::string file;
  std::string name;
  bool proxy_mode = false;
  int32_t buffer_size = RECEIVE_BUFFER_SIZE;
  bool null_buffer = false;
  std::string old_text = "old text";
  std::string request;
  std::vector<std::string> chunks;
  bool stays_silent = false; // the connection stays open after the chunks
  bool resets = false;       // the connection is reset after the chunks
  int32_t result = 0;
  CaseBuffer buffer_after = CaseBuffer::holds_text;
  std::string text; // with CaseBuffer::holds_text
  bool has_log_reply = false;
  std::string log_reply;
  bool has_stderr = false;
  std::string stderr_line;
  // What the registration sequence makes of the reply as an acceptance
  // check's and as an upload's: "passes", or the failure line after
  // "zq-register: HOST:PORT: " (the exchange's own when it gave 0).
  bool has_check = false;
  std::string check;
  bool has_upload = false;
  std::string upload;

  // What the log holds after the request: log_reply, or every chunk.
  std::string expected_log_reply() const;
};

// Whether buffer begins with text and a NUL after it.
bool buffer_holds(const std::vector<char> &buffer, const std::string &text);
// text with the bytes that are not printable shown as \xNN, for messages.
std::string shown(const std::string &text);

// Checks what an exchange of the case gave against the case: the request
// that the peer received, the result, the buffer (before: as it was on
// entry) and the log file's content.
void expect_case_outcome(const HttpCase &c, const std::string &request, int32_t result,
                         const std::vector<char> &buffer, const std::vector<char> &before,
                         const std::string &log);
// Checks what the exchange wrote on standard error against the case's
// `stderr` line, when it has one: the whole failure line for host:port.
void expect_case_stderr(const HttpCase &c, const std::string &host, int32_t port,
                        const std::string &error_output);

// Judges the last exchange's reply as the registration sequence does, as
// an acceptance check's and as an upload's, and checks both against the
// case's `check` and `upload` lines. exchange_output: what the exchange
// wrote on standard error.
void expect_case_judgement(const HttpCase &c, const std::string &host, int32_t port,
                           int32_t result, const std::vector<char> &buffer,
                           const std::string &exchange_output);

// The cases of folder, as read_http_cases reads them; a fault in the files
// fails the test and gives no cases.
std::vector<HttpCase> http_cases_in(const std::string &folder);

// Reads every "*.case" file of folder, in the order of their names. On a
// fault in a file: false, with error naming the file and the line.
bool read_http_cases(const std::string &folder, std::vector<HttpCase> &cases,
                     std::string &error);

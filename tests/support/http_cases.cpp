/*
 * Reads HTTP case files (*.case) from a folder and checks a test's exchange against them.
 * read_http_cases collects and sorts the paths. read_case parses each file as "key: value" lines
 * whose values pass through unescape, and one bad file stops the whole read with a path:line
 * message. The expect_* functions compare the gathered request, result, buffer, log and standard
 * error with the case, passing both sides through shown() so that differing bytes print readably.
 * expect_case_judgement judges the reply again through reply_head with the shared judgement
 * functions, capturing what they write to standard error.
 */
#include "support/http_cases.h"

#include "app/http_get.h"
#include "net/reply_judgement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// The bytes that a value stands for: escapes and {c*N} repeats.
bool unescape(const std::string &value, std::string &out, std::string &why) {
  // The escapes are \r, \n, \0, \\, \{ and \xHH. An unescaped { starts a repeat {c*N}, which
  // appends N copies of c, so "{a*3}" gives "aaa". A literal { must be written \{.
  out.clear();
  for (size_t i = 0; i < value.size(); i++) {
    char c = value[i];
    if (c == '\\') {
      // A backslash as the last character has nothing to escape.
      if (++i >= value.size()) {
        why = "a \\ ends the value";
        return false;
      }
      switch (value[i]) {
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case '0':
        out += '\0';
        break;
      case '\\':
        out += '\\';
        break;
      case '{':
        out += '{';
        break;
      case 'x': {
        // substr clips at the end of the value, so a "\x4" at the end leaves one digit and fails
        // the size check.
        std::string digits = value.substr(i + 1, 2);
        if (digits.size() != 2 || !isxdigit((unsigned char)digits[0]) ||
            !isxdigit((unsigned char)digits[1])) {
          why = "\\x without two hexadecimal digits";
          return false;
        }
        // Two hexadecimal digits give 0 to 255, stored as one byte; \x82 becomes the byte 0x82.
        out += (char)strtol(digits.c_str(), nullptr, 16);
        i += 2;
        break;
      }
      default:
        why = std::string("unknown escape \\") + value[i];
        return false;
      }
    } else if (c == '{') {
      size_t end = value.find('}', i);
      // The shortest repeat "{a*3}" puts } four places after {. Requiring end >= i + 4 also keeps
      // value[i + 2] within the string.
      if (end == std::string::npos || end < i + 4 || value[i + 2] != '*') {
        why = "a { that is no {c*N}";
        return false;
      }
      // strtol reads the digits and stops at the }. Setting i to end lets the loop's i++ continue
      // after the }.
      long count = strtol(value.c_str() + i + 3, nullptr, 10);
      out.append((size_t)count, value[i + 1]);
      i = end;
    } else {
      out += c;
    }
  }
  return true;
}

// The keys whose value is a text that a case may leave out, each with
// the field that says it was given.
struct OptionalText {
  const char *key;
  // These pointers to members let one branch in read_case both store the value and mark it given
  // for any key in the table.
  std::string HttpCase::*text;
  bool HttpCase::*given;
};
const OptionalText OPTIONAL_TEXTS[] = {
    {"log-reply", &HttpCase::log_reply, &HttpCase::has_log_reply},
    {"stderr", &HttpCase::stderr_line, &HttpCase::has_stderr},
    {"check", &HttpCase::check, &HttpCase::has_check},
    {"upload", &HttpCase::upload, &HttpCase::has_upload},
};

const OptionalText *optional_text(const std::string &key) {
  for (const OptionalText &optional : OPTIONAL_TEXTS)
    if (key == optional.key)
      return &optional;
  return nullptr;
}

bool read_case(const std::string &path, HttpCase &c, std::string &error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  c.file = path;
  bool have_name = false, have_mode = false, have_request = false, have_result = false,
       have_after = false;
  std::string line;
  // number counts blank lines and # lines too, so error messages point at the file's real line.
  for (int number = 1; std::getline(in, line); number++) {
    // Dropping a trailing \r makes files with CRLF line ends read the same as LF files.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty() || line[0] == '#')
      continue;
    auto fail = [&](const std::string &why) {
      error = path + ":" + std::to_string(number) + ": " + why;
      return false;
    };
    size_t colon = line.find(": ");
    if (colon == std::string::npos) {
      // A line such as "key:" with nothing after it is taken as an empty value.
      if (!line.empty() && line.back() == ':')
        colon = line.size() - 1;
      else
        return fail("not \"key: value\"");
    }
    std::string key = line.substr(0, colon);
    // colon + 2 exceeds the size only in that "key:" case, which gives an empty raw value.
    std::string raw = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
    std::string value, why;
    if (!unescape(raw, value, why))
      return fail(why);
    if (key == "name") {
      c.name = value;
      have_name = true;
    } else if (key == "mode") {
      if (value != "direct" && value != "proxy")
        return fail("mode is direct or proxy");
      c.proxy_mode = value == "proxy";
      have_mode = true;
    } else if (key == "buffer") {
      if (value == "null") {
        c.null_buffer = true;
        c.buffer_size = 0;
      } else {
        c.buffer_size = (int32_t)strtol(value.c_str(), nullptr, 10);
      }
    } else if (key == "old-text") {
      c.old_text = value;
    } else if (key == "request") {
      c.request = value;
      have_request = true;
    } else if (key == "chunk") {
      c.chunks.push_back(value);
    } else if (key == "ending") {
      if (value != "close" && value != "silent" && value != "reset")
        return fail("ending is close, silent or reset");
      c.stays_silent = value == "silent";
      // With "close", neither flag is set.
      c.resets = value == "reset";
    } else if (key == "result") {
      c.result = (int32_t)strtol(value.c_str(), nullptr, 10);
      have_result = true;
    } else if (key == "buffer-after") {
      if (value == "untouched") {
        c.buffer_after = CaseBuffer::untouched;
      } else if (value == "not-examined") {
        c.buffer_after = CaseBuffer::not_examined;
      } else if (value.rfind("text", 0) == 0) {
        c.buffer_after = CaseBuffer::holds_text;
        c.text = value.size() > 5 ? value.substr(5) : "";
      } else {
        return fail("buffer-after is text T, untouched or not-examined");
      }
      have_after = true;
    } else if (const OptionalText *optional = optional_text(key)) {
      c.*optional->text = value;
      c.*optional->given = true;
    } else {
      return fail("unknown key " + key);
    }
  }
  // Chunks, buffer, ending, old-text and the optional texts may be left out, keeping HttpCase's
  // defaults.
  if (!have_name || !have_mode || !have_request || !have_result || !have_after) {
    error = path + ": name, mode, request, result and buffer-after are required";
    return false;
  }
  return true;
}

} // namespace

bool buffer_holds(const std::vector<char> &buffer, const std::string &text) {
  // This requires the text and then a NUL right after it, so a longer string sharing the prefix
  // does not pass. The size test keeps that NUL's index within the buffer.
  return buffer.size() > text.size() && std::string(buffer.data(), text.size()) == text &&
         buffer[text.size()] == '\0';
}

// Printable ASCII is kept as it is and every other byte becomes \xHH, so "\r\n" shows as \x0D\x0A.
// The five-byte array holds those four characters and the NUL.
std::string shown(const std::string &text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      out += (char)c;
    } else {
      char escape[5];
      snprintf(escape, sizeof(escape), "\\x%02X", c);
      out += escape;
    }
  }
  return out;
}

void expect_case_outcome(const HttpCase &c, const std::string &request, int32_t result,
                         const std::vector<char> &buffer, const std::vector<char> &before,
                         const std::string &log) {
  EXPECT_EQ(shown(request), shown(c.request));
  EXPECT_EQ(result, c.result);
  switch (c.buffer_after) {
  case CaseBuffer::holds_text:
    EXPECT_TRUE(buffer_holds(buffer, c.text))
        << "buffer begins " << shown(std::string(buffer.data(), 40));
    break;
  case CaseBuffer::untouched:
    // "untouched" compares the whole buffer with the copy taken before the exchange.
    EXPECT_TRUE(buffer == before);
    break;
  case CaseBuffer::not_examined:
    break;
  }
  // The expected log is the request followed by the reply as the case expects it to be logged.
  EXPECT_EQ(shown(log), shown(c.request + c.expected_log_reply()));
}

void expect_case_stderr(const HttpCase &c, const std::string &host, int32_t port,
                        const std::string &error_output) {
  if (!c.has_stderr)
    return;
  EXPECT_EQ(shown(error_output),
            shown("zq-register: " + host + ":" + std::to_string(port) + ": " +
                  c.stderr_line + "\n"));
}

namespace {

// The lines of output without their "zq-register: HOST:PORT: " prefix and
// line end, joined by " / "; "passes" when passed.
std::string verdict(bool passed, const std::string &output, const std::string &prefix) {
  // Each line loses its prefix and the lines are joined with " / ". For example, "zq-register:
  // h:80: a\nzq-register: h:80: b\n" gives "a / b". A final line feed ends the loop without adding
  // an empty line.
  if (passed)
    return output.empty() ? "passes" : "passes, but wrote: " + output;
  std::string lines;
  size_t at = 0;
  while (at < output.size()) {
    size_t end = output.find('\n', at);
    if (end == std::string::npos)
      end = output.size();
    std::string line = output.substr(at, end - at);
    if (line.rfind(prefix, 0) == 0)
      line.erase(0, prefix.size());
    lines += (lines.empty() ? "" : " / ") + line;
    at = end + 1;
  }
  return lines;
}

} // namespace

void expect_case_judgement(const HttpCase &c, const std::string &host, int32_t port,
                           int32_t result, const std::vector<char> &buffer,
                           const std::string &exchange_output) {
  const std::string prefix = "zq-register: " + host + ":" + std::to_string(port) + ": ";
  if (c.has_check) {
    ::testing::internal::CaptureStderr();
    // A zero result or a null buffer never passes, and check_reply_passes is not called for them.
    bool passed = result != 0 && !c.null_buffer &&
                  check_reply_passes(buffer.data(), result, reply_head.ending);
    // The refusal is reported only when bytes arrived. With a zero result, the exchange's own
    // error output is what gets judged.
    if (result != 0 && !passed)
      report_refused_check(reply_head, host.c_str(), port);
    std::string output = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown(verdict(passed, result == 0 ? exchange_output : output, prefix)),
              shown(c.check))
        << "judged as an acceptance check";
  }
  if (c.has_upload) {
    ::testing::internal::CaptureStderr();
    bool passed = result != 0 && !upload_failed(reply_head, host.c_str(), port);
    std::string output = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown(verdict(passed, result == 0 ? exchange_output : output, prefix)),
              shown(c.upload))
        << "judged as an upload";
  }
}

std::string HttpCase::expected_log_reply() const {
  // A given log-reply takes precedence; otherwise the expected reply is every chunk the peer sent,
  // in order.
  if (has_log_reply)
    return log_reply;
  std::string all;
  for (const std::string &chunk : chunks)
    all += chunk;
  return all;
}

std::vector<HttpCase> http_cases_in(const std::string &folder) {
  std::vector<HttpCase> cases;
  std::string error;
  if (!read_http_cases(folder, cases, error)) {
    // A read failure becomes a test failure, and the empty list means the caller's loop runs no
    // cases.
    ADD_FAILURE() << error;
    cases.clear();
  }
  return cases;
}

bool read_http_cases(const std::string &folder, std::vector<HttpCase> &cases,
                     std::string &error) {
  std::vector<std::string> paths;
  std::error_code failed;
  // With an error_code the iterator does not throw; on failure it yields nothing, and the error is
  // reported below. Only files ending in .case are taken.
  for (const auto &entry : std::filesystem::directory_iterator(folder, failed))
    if (entry.path().extension() == ".case")
      paths.push_back(entry.path().string());
  if (failed) {
    error = folder + ": " + failed.message();
    return false;
  }
  if (paths.empty()) {
    error = folder + ": no .case files";
    return false;
  }
  // Sorting makes the cases run in name order, whatever order the directory lists them in.
  std::sort(paths.begin(), paths.end());
  cases.clear();
  for (const std::string &path : paths) {
    // Each file gets a fresh HttpCase, so no field carries over from the case before.
    HttpCase c;
    if (!read_case(path, c, error))
      return false;
    cases.push_back(c);
  }
  return true;
}

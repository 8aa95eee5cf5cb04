#include "support/http_cases.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The bytes that a value stands for: escapes and {c*N} repeats.
bool unescape(const std::string &value, std::string &out, std::string &why) {
  out.clear();
  for (size_t i = 0; i < value.size(); i++) {
    char c = value[i];
    if (c == '\\') {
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
        int high = i + 1 < value.size() ? hex_value(value[i + 1]) : -1;
        int low = i + 2 < value.size() ? hex_value(value[i + 2]) : -1;
        if (high < 0 || low < 0) {
          why = "\\x without two hexadecimal digits";
          return false;
        }
        out += (char)(high * 16 + low);
        i += 2;
        break;
      }
      default:
        why = std::string("unknown escape \\") + value[i];
        return false;
      }
    } else if (c == '{') {
      size_t end = value.find('}', i);
      if (end == std::string::npos || end < i + 4 || value[i + 2] != '*') {
        why = "a { that is no {c*N}";
        return false;
      }
      long count = strtol(value.c_str() + i + 3, nullptr, 10);
      out.append((size_t)count, value[i + 1]);
      i = end;
    } else {
      out += c;
    }
  }
  return true;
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
  for (int number = 1; std::getline(in, line); number++) {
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
      if (!line.empty() && line.back() == ':')
        colon = line.size() - 1;
      else
        return fail("not \"key: value\"");
    }
    std::string key = line.substr(0, colon);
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
      if (value != "close" && value != "silent")
        return fail("ending is close or silent");
      c.stays_silent = value == "silent";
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
    } else if (key == "log-reply") {
      c.log_reply = value;
      c.has_log_reply = true;
    } else if (key == "stderr") {
      c.stderr_line = value;
      c.has_stderr = true;
    } else {
      return fail("unknown key " + key);
    }
  }
  if (!have_name || !have_mode || !have_request || !have_result || !have_after) {
    error = path + ": name, mode, request, result and buffer-after are required";
    return false;
  }
  return true;
}

} // namespace

std::string HttpCase::expected_log_reply() const {
  if (has_log_reply)
    return log_reply;
  std::string all;
  for (const std::string &chunk : chunks)
    all += chunk;
  return all;
}

bool read_http_cases(const std::string &folder, std::vector<HttpCase> &cases,
                     std::string &error) {
  std::vector<std::string> paths;
  std::error_code failed;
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
  std::sort(paths.begin(), paths.end());
  cases.clear();
  for (const std::string &path : paths) {
    HttpCase c;
    if (!read_case(path, c, error))
      return false;
    cases.push_back(c);
  }
  return true;
}

// What the Windows exchange tests' rows share: the exchange log that each
// row starts from, the target asked for, the receive time-out of the rows
// whose peer stays silent and of the others, and how a row reads a file
// back.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

constexpr const char PREVIOUS_LOG[] = "<p>the previous exchange</p>\n";
constexpr const char TARGET[] = "/score/zq.txt";
// Short for the rows whose peer stays silent, long for the others.
constexpr int SILENCE_MS = 300;
constexpr int REPLY_MS = 10000;

inline std::string whole_file(const char *name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

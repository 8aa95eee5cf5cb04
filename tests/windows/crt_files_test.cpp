// Files opened through the C run-time without waiting: regular files only.
#include "crt_files.h"

#include "support/test_files.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Opens name in mode once it holds text; before, while it does not exist,
// the same open must be refused.
FILE *open_once_made(const char *name, const char *mode, const std::string &text) {
  EXPECT_EQ(fsopen_regular(name, mode, 0), nullptr) << name << " does not exist yet";
  write_file(name, text);
  return fsopen_regular(name, mode, 0);
}

TEST(CrtFiles, WritingEmptiesARegularFileAndCreatesAMissingOne) {
  ScratchDirectory dir;
  write_file("log.html", std::string(100, 'x'));
  // Round 0 opens a 100-byte file that already exists; round 1 runs after the remove below, so
  // "wb" must create the file.
  for (int round = 0; round < 2; round++) {
    FILE *file = fsopen_regular("log.html", "wb", 0);
    ASSERT_NE(file, nullptr);
    fputs("GET /\r\n", file);
    fclose(file);
    // Only the 7 written bytes remain, so none of the 100 'x' survive, and the binary mode keeps
    // "\r\n" as two bytes.
    EXPECT_EQ(read_file("log.html"), Bytes({'G', 'E', 'T', ' ', '/', '\r', '\n'}));
    std::filesystem::remove("log.html");
  }
}

TEST(CrtFiles, ReadingNeedsAnExistingRegularFile) {
  ScratchDirectory dir;
  FILE *file = open_once_made("zq.sav", "rb", "records");
  ASSERT_NE(file, nullptr);
  char buffer[16] = {};
  // "records" is 7 bytes, so asking for 16 returns the 7 there are.
  EXPECT_EQ(fread(buffer, 1, sizeof(buffer), file), 7u);
  fclose(file);
}

TEST(CrtFiles, UpdatingWritesInPlaceWithoutEmptying) {
  ScratchDirectory dir;
  FILE *file = open_once_made("zqhi.sav", "r+b", "abcdef");
  ASSERT_NE(file, nullptr);
  // "r+b" starts at offset 0: "abcdef" becomes "XYcdef", and the file is not emptied.
  fputs("XY", file);
  fclose(file);
  EXPECT_EQ(read_file("zqhi.sav"), Bytes({'X', 'Y', 'c', 'd', 'e', 'f'}));
}

TEST(CrtFiles, WhatIsNotAFileOnADiskIsRefused) {
  ScratchDirectory dir;
  // A directory with the log's name, refused like the device names NUL and CON in all three modes.
  ASSERT_TRUE(std::filesystem::create_directory("log.html"));
  for (const char *name : {"log.html", "NUL", "CON"}) {
    EXPECT_EQ(fsopen_regular(name, "wb", 0), nullptr) << name;
    EXPECT_EQ(fsopen_regular(name, "rb", 0), nullptr) << name;
    EXPECT_EQ(fsopen_regular(name, "r+b", 0), nullptr) << name;
  }
  // Append mode on a missing name also yields null.
  EXPECT_EQ(fsopen_regular("other.txt", "ab", 0), nullptr);
}

} // namespace

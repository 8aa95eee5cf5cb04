// Files opened through the C run-time without waiting: regular files only.
#include "crt_files.h"

#include "support/test_files.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(CrtFiles, WritingEmptiesARegularFileAndCreatesAMissingOne) {
  ScratchDirectory dir;
  write_file("log.html", std::string(100, 'x'));
  for (int round = 0; round < 2; round++) {
    FILE *file = fsopen_regular("log.html", "wb", 0);
    ASSERT_NE(file, nullptr);
    fputs("GET /\r\n", file);
    fclose(file);
    EXPECT_EQ(read_file("log.html"), Bytes({'G', 'E', 'T', ' ', '/', '\r', '\n'}));
    std::filesystem::remove("log.html");
  }
}

TEST(CrtFiles, ReadingNeedsAnExistingRegularFile) {
  ScratchDirectory dir;
  EXPECT_EQ(fsopen_regular("zq.sav", "rb", 0), nullptr);
  write_file("zq.sav", std::string("records"));
  FILE *file = fsopen_regular("zq.sav", "rb", 0);
  ASSERT_NE(file, nullptr);
  char buffer[16] = {};
  EXPECT_EQ(fread(buffer, 1, sizeof(buffer), file), 7u);
  fclose(file);
}

TEST(CrtFiles, WhatIsNotAFileOnADiskIsRefused) {
  ScratchDirectory dir;
  ASSERT_TRUE(std::filesystem::create_directory("log.html"));
  for (const char *name : {"log.html", "NUL", "CON"}) {
    EXPECT_EQ(fsopen_regular(name, "wb", 0), nullptr) << name;
    EXPECT_EQ(fsopen_regular(name, "rb", 0), nullptr) << name;
  }
  EXPECT_EQ(fsopen_regular("other.txt", "ab", 0), nullptr);
}

} // namespace

// The identity file: loading what is there, saving 512 bytes whole.
#include "files/identity.h"
#include "support/program_state.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

// Lays out a 512-byte identity file with the name at offset 0 and the comment at offset 256; every
// other byte is zero.
Bytes identity_bytes(const std::string &name, const std::string &comment) {
  Bytes b(512, 0);
  memcpy(b.data(), name.data(), name.size());
  memcpy(b.data() + 256, comment.data(), comment.size());
  return b;
}

Bytes filled(size_t n, unsigned char c) {
  return Bytes(n, c);
}

Bytes concat(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One load row: whether zqhi.sav exists, the bytes it holds, and the name and comment expected
// after loading.
struct LoadCase {
  const char *what;
  bool file_present;
  Bytes content;
  std::string name;
  std::string comment;
};

TEST(Identity, LoadsWhatTheFileHolds) {
  // Each field is read up to its NUL or 255 bytes, whichever comes first, so a field filling all
  // 256 bytes loses its last one. A short file fills only what it has, and bytes beyond 512 are
  // never read.
  const LoadCase cases[] = {
      {"no file", false, {}, "", ""},
      {"empty file", true, {}, "", ""},
      {"name and comment", true, identity_bytes("Taro", "hello"), "Taro", "hello"},
      {"Japanese bytes kept raw", true, identity_bytes("\x83\x5e\x83\x8d", "\x82\xa0"),
       "\x83\x5e\x83\x8d", "\x82\xa0"},
      {"100 bytes without NUL", true, filled(100, 'a'), std::string(100, 'a'), ""},
      {"300 bytes: name field cut to 255, comment from the rest", true,
       concat(filled(256, 'a'), filled(44, 'b')), std::string(255, 'a'),
       std::string(44, 'b')},
      {"comment field without NUL cut to 255", true,
       concat(Bytes(256, 0), filled(256, 'c')), "", std::string(255, 'c')},
      {"bytes past 512 ignored", true,
       concat(identity_bytes("Jiro", "c"), filled(100, 'z')), "Jiro", "c"},
  };
  for (const LoadCase &c : cases) {
    // Each row gets its own empty directory, so a file left by the previous row cannot be loaded.
    ScratchDirectory dir;
    if (c.file_present)
      write_file("zqhi.sav", c.content);
    reset_program_state();
    load_identity();
    EXPECT_EQ(std::string(player_identity.name), c.name) << c.what;
    EXPECT_EQ(std::string(player_identity.comment), c.comment) << c.what;
  }
}

// There is no reset here: the fields are dirtied by hand to show that a load which finds no file
// clears them instead of keeping old text.
TEST(Identity, LoadWithoutFileEmptiesEarlierFields) {
  ScratchDirectory dir;
  strcpy(player_identity.name, "old");
  strcpy(player_identity.comment, "old");
  load_identity();
  EXPECT_STREQ(player_identity.name, "");
  EXPECT_STREQ(player_identity.comment, "");
}

TEST(Identity, SaveWritesBothWholeFields) {
  ScratchDirectory dir;
  reset_program_state();
  strcpy(player_identity.name, "LongerName");
  strcpy(player_identity.comment, "c");
  save_identity();
  // The shorter name proves that a save writes the whole field, not just up to the NUL: bytes 3 to
  // 9 still hold the tail of the earlier name.
  strcpy(player_identity.name, "ab"); // the bytes behind the new NUL stay
  save_identity();
  Bytes saved = read_file("zqhi.sav");
  ASSERT_EQ(saved.size(), 512u);
  EXPECT_EQ(std::string((const char *)saved.data(), 10), std::string("ab\0gerName", 10));
  EXPECT_EQ(saved[256], 'c');
  // The save must not leave its side file behind once zqhi.sav has been replaced.
  EXPECT_FALSE(file_exists("zqhi.sav.new")) << "no file left beside it";

  reset_program_state();
  load_identity();
  EXPECT_STREQ(player_identity.name, "ab");
  EXPECT_STREQ(player_identity.comment, "c");
}

// The 2000-byte file ends up exactly 512 bytes long, so the save replaces the file instead of
// writing over its start.
TEST(Identity, SaveReplacesALongerFile) {
  ScratchDirectory dir;
  write_file("zqhi.sav", filled(2000, 'q'));
  reset_program_state();
  strcpy(player_identity.name, "Hanako");
  save_identity();
  EXPECT_EQ(read_file("zqhi.sav"), identity_bytes("Hanako", ""));
}

// A directory standing in the file's place cannot be replaced: it survives the save, and no side
// file remains.
TEST(Identity, SaveThatCannotReplaceLeavesTheOldEntry) {
  ScratchDirectory dir;
  ASSERT_TRUE(std::filesystem::create_directory("zqhi.sav"));
  strcpy(player_identity.name, "Hanako");
  save_identity();
  struct stat st;
  ASSERT_EQ(stat("zqhi.sav", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_FALSE(file_exists("zqhi.sav.new"));
}

} // namespace

// The queries of the pages made per request: what is taken, and that
// everything else is refused.
#include "page_query.h"

#include <gtest/gtest.h>

namespace {

// A list query is "record" (1 to 3, giving slot record minus 1, so 3 gives 2), then an optional
// "page" (1 when absent, otherwise 1 to 999999999 with no leading zero), in that order, with no
// other or repeated key.
TEST(ListQuery, TakesARecordAndAPageAndRefusesTheRest) {
  const struct {
    const char *query;
    bool ok;
    int slot;
    int64_t page;
  } cases[] = {
      {"record=1", true, 0, 1},
      {"record=3&page=2", true, 2, 2},
      {"record=1&page=999999999", true, 0, 999999999},
      {"record=1&page=1000000000", false, 0, 0},
      {"record=1&page=0", false, 0, 0},
      {"record=1&page=01", false, 0, 0},
      {"record=1&page=", false, 0, 0},
      {"record=1&foo=2", false, 0, 0},
      {"record=1&page=2&page=3", false, 0, 0},
      {"record=0", false, 0, 0},
      {"record=4", false, 0, 0},
      {"page=1&record=1", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.query);
    // Slot and page are compared only when the query is taken, since a refused query may leave
    // them set to anything.
    int slot = -1;
    int64_t page = -1;
    ASSERT_EQ(read_list_query(c.query, slot, page), c.ok);
    if (c.ok) {
      EXPECT_EQ(slot, c.slot);
      EXPECT_EQ(page, c.page);
    }
  }
}

// '+' decodes to a space, and %XX escapes in either case decode to bytes; an empty name is taken,
// while a bad or cut-off escape, a second key or any other key is refused.
TEST(FindQuery, DecodesTheNameAndRefusesTheRest) {
  const struct {
    const char *query;
    bool ok;
    std::string name;
  } cases[] = {
      {"name=abc", true, "abc"},
      {"name=a+b", true, "a b"},
      {"name=%E3%83%86", true, "\xE3\x83\x86"},
      {"name=%3c%3E", true, "<>"},
      {"name=", true, ""},
      {"name=a&b=c", false, ""},
      {"name=%4G", false, ""},
      {"name=%G4", false, ""},
      {"name=%4", false, ""},
      {"name=a%", false, ""},
      {"nam=a", false, ""},
      {"", false, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.query);
    std::string typed = "unchanged";
    ASSERT_EQ(read_find_query(c.query, typed), c.ok);
    if (c.ok) {
      EXPECT_EQ(typed, c.name);
    }
  }
  // The limit is exact: a name of MAX_FIND_NAME_BYTES bytes is taken and one byte more is refused.
  std::string typed;
  EXPECT_TRUE(read_find_query("name=" + std::string(MAX_FIND_NAME_BYTES, 'a'), typed));
  EXPECT_FALSE(
      read_find_query("name=" + std::string(MAX_FIND_NAME_BYTES + 1, 'a'), typed));
}

} // namespace

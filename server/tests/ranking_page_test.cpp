// The stores and the ranking pages without a web server: conversion from
// code page 932, escaping, who ranks where (against SQLite and a real
// PostgreSQL alike), and the page and ranking.json written whole.
#include "acceptance_marker.h"
#include "block_maker.h"
#include "page_reader.h"
#include "postgres_server.h"
#include "ranking_page.h"
#include "registration_store.h"
#include "store_fixture.h"
#include "support/test_files.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every fsync of this program while fsync_calls is recording: the path that
// each synced descriptor names. The stores' code calls this definition
// rather than the C library's, which it then calls.
std::atomic<bool> recording_fsync{false};
std::mutex fsync_mutex;
std::vector<std::string> fsync_calls;

} // namespace

extern "C" int fsync(int fd) {
  static int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  if (recording_fsync) {
    char target[4096] = {};
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
    std::lock_guard<std::mutex> hold(fsync_mutex);
    fsync_calls.push_back(n > 0 ? std::string(target, (size_t)n) : "?");
  }
  return real(fd);
}

namespace {

TEST(Cp932ToUtf8, ConvertsAndReplacesWhatIsNotText) {
  const struct {
    const char *what;
    std::string cp932;
    std::string utf8;
  } cases[] = {
      {"ASCII", "zq-01", "zq-01"},
      {"katakana", "\x83\x65\x83\x58\x83\x67", "テスト"},
      {"trail byte 0x5C", "\x83\x5C\x83\x5C", "ソソ"},
      {"half-width katakana", "\xB1\xB2", "ｱｲ"},
      {"NEC row 13", "\x87\x40", "①"},
      {"lead byte at the end", "ab\x83", "ab\xEF\xBF\xBD"},
      {"byte that is no character",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"control characters", "a\tb\x7F",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(cp932_to_utf8(c.cp932), c.utf8) << c.what;
}

TEST(HtmlEscape, EscapesMarkupCharacters) {
  EXPECT_EQ(html_escape("<script>alert('x&y')</script>\""),
            "&lt;script&gt;alert(&#39;x&amp;y&#39;)&lt;/script&gt;&quot;");
  EXPECT_EQ(html_escape("テスト"), "テスト");
}

TEST(JsonEscape, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(json_escape("a\"b\\c\x01\x7F テスト</"),
            "a\\\"b\\\\c\\u0001\\u007f テスト\\u003c/");
  EXPECT_EQ(json_escape("</script><b>&amp;"),
            "\\u003c/script\\u003e\\u003cb\\u003e\\u0026amp;");
}

TEST(Utf8ToCp932, ConvertsTypedNamesBack) {
  const struct {
    const char *what;
    std::string utf8;
    bool ok;
    std::string cp932;
  } cases[] = {
      {"ASCII", "zq-01", true, "zq-01"},
      {"katakana", "テスト", true, "\x83\x65\x83\x58\x83\x67"},
      {"half-width katakana", "ｱｲ", true, "\xB1\xB2"},
      {"not in code page 932", "\xF0\x9F\x98\x80", false, ""},
      {"not UTF-8", "a\xFF", false, ""},
  };
  for (const auto &c : cases) {
    std::string out;
    EXPECT_EQ(utf8_to_cp932(c.utf8, out), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(out, c.cp932) << c.what;
    }
  }
}

class StoreTest : public NewStoreTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(NewStoreTest::SetUp());
    ASSERT_EQ(store->kind(),
              std::string(GetParam() == StoreKind::SQLITE ? "sqlite" : "postgresql"));
  }
  int64_t add(BlockFields f) {
    Registration r;
    Verdict v = check_ranking_block(make_block(f), r);
    EXPECT_TRUE(v.ok) << v.reason;
    int64_t id = 0;
    bool added = false;
    std::string error;
    EXPECT_TRUE(store->add(r, "127.0.0.1", id, added, error)) << error;
    EXPECT_TRUE(added);
    return id;
  }
  PageSnapshot snapshot(int limit = PAGE_ENTRIES) {
    PageSnapshot s;
    std::string error;
    EXPECT_TRUE(store->snapshot(s, limit, error)) << error;
    return s;
  }
  // The page and ranking.json, written into score/ with data/ for the
  // temporary copies.
  std::string page(std::string *json = nullptr) {
    std::string error;
    int64_t changes = -1;
    std::string data = scratch.path() + "/data", score = scratch.path() + "/score";
    mkdir(data.c_str(), 0755);
    mkdir(score.c_str(), 0755);
    EXPECT_TRUE(write_ranking_files(*store, data, score, changes, error)) << error;
    StoreTotals totals;
    EXPECT_TRUE(store->totals(totals, error));
    EXPECT_EQ(changes, totals.changes);
    if (json) {
      Bytes j = read_file(score + "/" + RANKING_JSON_FILE_NAME);
      json->assign(j.begin(), j.end());
    }
    Bytes b = read_file(score + "/" + RANKING_PAGE_FILE_NAME);
    return std::string(b.begin(), b.end());
  }
};

BlockFields fields(std::string name, std::array<uint32_t, 3> records,
                   std::string stamp = "98b031405090fa0002a") {
  BlockFields f;
  f.name = name;
  f.comment = "by " + name;
  f.records = records;
  f.stamp = stamp;
  return f;
}

std::string summary(const std::vector<RankedEntry> &ranking) {
  std::string text;
  for (const RankedEntry &e : ranking)
    text += std::to_string(e.rank) + ":" + e.name + "=" + std::to_string(e.value) + " ";
  return text;
}

TEST_P(StoreTest, RanksEachNamesBestTimeLowestFirst) {
  add(fields("aa", {300, 0, 50}));
  add(fields("bb", {100, 200, 50}, "98b031405090fa0002b"));
  add(fields("aa", {90, 0, 70}, "98b031405090fa0002c")); // aa's better first record
  add(fields("cc", {100, 0, 0}, "98b031405090fa0002d")); // ties with bb
  add(fields("bb", {100, 300, 50},
             "98b031405090fa0002e")); // no better: bb keeps its first

  PageSnapshot s = snapshot();
  EXPECT_EQ(s.totals.registrations, 5);
  EXPECT_EQ(s.totals.names, 3);
  EXPECT_EQ(s.totals.changes, 5);
  EXPECT_EQ(summary(s.rankings[0]), "1:aa=90 2:bb=100 2:cc=100 ");
  EXPECT_EQ(summary(s.rankings[1]), "1:bb=200 "); // 0 is no time
  EXPECT_EQ(summary(s.rankings[2]), "1:aa=50 1:bb=50 ");
  EXPECT_EQ(s.rankings[0][0].comment, "by aa");
  EXPECT_EQ(s.rankings[0][0].stamp, "98b031405090fa0002c");
  EXPECT_EQ(s.rankings[0][1].stamp, "98b031405090fa0002b"); // bb's earlier tie
  EXPECT_EQ(s.rankings[2][0].stamp, "98b031405090fa0002a"); // aa's own best for record 3
}

TEST_P(StoreTest, StoresARepeatedBlockOnce) {
  int64_t first = add(fields("aa", {1, 2, 3}));
  Registration r;
  ASSERT_TRUE(check_ranking_block(make_block(fields("aa", {1, 2, 3})), r).ok);
  int64_t id = 0;
  bool added = true;
  std::string error;
  ASSERT_TRUE(store->add(r, "127.0.0.1", id, added, error)) << error;
  EXPECT_FALSE(added);
  EXPECT_EQ(id, first);
  EXPECT_EQ(snapshot().totals.registrations, 1);
  EXPECT_EQ(snapshot().totals.changes, 1);

  // A batch with a repeat among new ones: the counters count what was added.
  Registration repeat, other_name, same_name;
  ASSERT_TRUE(check_ranking_block(make_block(fields("aa", {1, 2, 3})), repeat).ok);
  ASSERT_TRUE(check_ranking_block(make_block(fields("bb", {4, 5, 6})), other_name).ok);
  ASSERT_TRUE(check_ranking_block(
                  make_block(fields("aa", {7, 8, 9}, "98b031405090fa0002b")), same_name)
                  .ok);
  std::vector<PendingRegistration> batch = {
      {&other_name, "127.0.0.1"}, {&repeat, "127.0.0.1"}, {&same_name, "127.0.0.1"}};
  ASSERT_TRUE(store->add_all(batch, error)) << error;
  EXPECT_TRUE(batch[0].added);
  EXPECT_FALSE(batch[1].added);
  EXPECT_EQ(batch[1].id, first);
  EXPECT_TRUE(batch[2].added);
  PageSnapshot s = snapshot();
  EXPECT_EQ(s.totals.registrations, 3);
  EXPECT_EQ(s.totals.names, 2);
  EXPECT_EQ(s.totals.changes, 3);
}

TEST_P(StoreTest, RemovingAnEntryGivesTheNameItsNextBest) {
  int64_t best = add(fields("aa", {10, 0, 0}));
  add(fields("aa", {20, 5, 0}, "98b031405090fa0002b"));
  int64_t only = add(fields("bb", {15, 0, 0}, "98b031405090fa0002c"));
  std::string error;
  ASSERT_TRUE(store->remove(best, error)) << error;
  PageSnapshot s = snapshot();
  EXPECT_EQ(summary(s.rankings[0]), "1:bb=15 2:aa=20 ");
  EXPECT_EQ(summary(s.rankings[1]), "1:aa=5 ");
  ASSERT_TRUE(store->remove(only, error)) << error;
  s = snapshot();
  EXPECT_EQ(summary(s.rankings[0]), "1:aa=20 ");
  EXPECT_EQ(s.totals.registrations, 1);
  EXPECT_EQ(s.totals.names, 1);
  EXPECT_EQ(s.totals.changes, 5);
  EXPECT_FALSE(store->remove(only, error));
  EXPECT_EQ(error, "no registration " + std::to_string(only));
  std::vector<StoredRegistration> rows;
  ASSERT_TRUE(store->latest(-1, rows, error)) << error;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].registration.stamp, "98b031405090fa0002b");
}

TEST_P(StoreTest, RemovingAnEntryGivesTheNameTheEarlierOfTwoTiedNextBests) {
  int64_t best = add(fields("aa", {10, 0, 0}));
  add(fields("aa", {20, 0, 0}, "98b031405090fa0002b"));
  add(fields("aa", {20, 0, 0}, "98b031405090fa0002c"));
  std::string error;
  ASSERT_TRUE(store->remove(best, error)) << error;
  PageSnapshot s = snapshot();
  ASSERT_EQ(s.rankings[0].size(), 1u);
  EXPECT_EQ(summary(s.rankings[0]), "1:aa=20 ");
  EXPECT_EQ(s.rankings[0][0].stamp, "98b031405090fa0002b");
  EXPECT_EQ(s.totals.registrations, 2);
  EXPECT_EQ(s.totals.names, 1);
}

// A page shows the comment and stamp of the registration that is the
// name's best now: after it improved, and after that one was removed.
TEST_P(StoreTest, PagesShowTheCommentAndStampOfTheNamesBestNow) {
  BlockFields first = fields("aa", {300, 0, 0});
  first.comment = "first try";
  add(first);
  BlockFields second = fields("aa", {200, 0, 0}, "98b031405090fa0002b");
  second.comment = "second try";
  int64_t better = add(second);
  // The ranking's one entry and the name's standing.
  auto expect_shown = [&](const char *comment, const char *stamp) {
    std::vector<RankedEntry> page;
    NameStanding standing;
    std::string error;
    ASSERT_TRUE(store->ranking(0, 0, 10, page, error)) << error;
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].comment, comment);
    EXPECT_EQ(page[0].stamp, stamp);
    ASSERT_TRUE(store->standing("aa", standing, error)) << error;
    EXPECT_EQ(standing.entries[0].comment, comment);
    EXPECT_EQ(standing.entries[0].stamp, stamp);
  };
  ASSERT_NO_FATAL_FAILURE(expect_shown("second try", "98b031405090fa0002b"));
  std::string error;
  ASSERT_TRUE(store->remove(better, error)) << error;
  expect_shown("first try", "98b031405090fa0002a");
}

TEST_P(StoreTest, PagesOfARankingAndANamesStandingKeepTies) {
  // Values 1, 2, 2, 3, 4, ... : names n00 to n11; n01 and n02 tie.
  const uint32_t values[] = {1, 2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  for (int i = 0; i < 12; i++) {
    char name[8], stamp[24];
    snprintf(name, sizeof(name), "n%02d", i);
    snprintf(stamp, sizeof(stamp), "98b0314050900%06x", i);
    add(fields(name, {values[i], 0, 0}, stamp));
  }
  std::vector<RankedEntry> page;
  std::string error;
  // A page that starts inside the tie keeps its shared rank.
  ASSERT_TRUE(store->ranking(0, 2, 3, page, error)) << error;
  EXPECT_EQ(summary(page), "2:n02=2 4:n03=3 5:n04=4 ");
  ASSERT_TRUE(store->ranking(0, 10, 5, page, error)) << error;
  EXPECT_EQ(summary(page), "11:n10=10 12:n11=11 ");
  PageSnapshot s = snapshot(5);
  EXPECT_EQ(s.rankings[0].size(), 5u);
  EXPECT_TRUE(s.more[0]);
  EXPECT_FALSE(s.more[1]);

  NameStanding standing;
  ASSERT_TRUE(store->standing("n02", standing, error)) << error;
  EXPECT_TRUE(standing.found[0]);
  EXPECT_FALSE(standing.found[1]);
  EXPECT_EQ(standing.entries[0].rank, 2);
  EXPECT_EQ(standing.entries[0].value, 2u);
  EXPECT_EQ(standing.entries[0].comment, "by n02");
  ASSERT_TRUE(store->standing("nobody", standing, error)) << error;
  EXPECT_FALSE(standing.found[0] || standing.found[1] || standing.found[2]);
}

// The rank counts follow every kind of change: new names, improvements,
// worse times, ties and removals, in random order. After them every page
// start and every name's rank agree with ranks counted from the bests.
TEST_P(StoreTest, RanksStayRightThroughImprovementsTiesAndRemovals) {
  std::srand(16);
  std::map<std::string, std::vector<std::pair<int64_t, uint32_t>>>
      rows; // name: (id, value)
  for (int op = 0; op < 150; op++) {
    bool remove = op % 5 == 4 && !rows.empty();
    if (remove) {
      auto it = rows.begin();
      std::advance(it, std::rand() % (int)rows.size());
      auto &list = it->second;
      size_t k = (size_t)(std::rand() % (int)list.size());
      std::string error;
      ASSERT_TRUE(store->remove(list[k].first, error)) << error;
      list.erase(list.begin() + (long)k);
      if (list.empty())
        rows.erase(it);
      continue;
    }
    char name[8], stamp[24];
    snprintf(name, sizeof(name), "r%02d", std::rand() % 25);
    snprintf(stamp, sizeof(stamp), "98b0314050900%06x", op);
    // Values from a small range, so that ties are common; some past 2^24
    // and 2^16, so that every level of the counts is used.
    uint32_t value = (uint32_t)(1 + std::rand() % 12) << (8 * (std::rand() % 4));
    int64_t id = add(fields(name, {value, 0, 0}, stamp));
    rows[name].push_back({id, value});
  }
  // Each name's best: lowest value, then lowest id.
  std::vector<std::pair<uint32_t, int64_t>> bests;
  std::map<std::string, uint32_t> best_of;
  for (const auto &entry : rows) {
    auto best = *std::min_element(
        entry.second.begin(), entry.second.end(), [](const auto &a, const auto &b) {
          return a.second != b.second ? a.second < b.second : a.first < b.first;
        });
    bests.push_back({best.second, best.first});
    best_of[entry.first] = best.second;
  }
  std::sort(bests.begin(), bests.end());
  auto rank_of = [&](uint32_t value) {
    int64_t ahead = 0;
    for (const auto &b : bests)
      ahead += b.first < value;
    return ahead + 1;
  };
  std::string error;
  for (size_t start = 0; start <= bests.size(); start++) {
    std::vector<RankedEntry> page;
    ASSERT_TRUE(store->ranking(0, (int64_t)start, 3, page, error)) << error;
    ASSERT_EQ(page.size(), std::min<size_t>(3, bests.size() - start)) << "at " << start;
    for (size_t i = 0; i < page.size(); i++) {
      EXPECT_EQ(page[i].value, bests[start + i].first) << "at " << start + i;
      EXPECT_EQ(page[i].id, bests[start + i].second) << "at " << start + i;
      EXPECT_EQ(page[i].rank, rank_of(page[i].value)) << "at " << start + i;
    }
  }
  for (const auto &entry : best_of) {
    NameStanding standing;
    ASSERT_TRUE(store->standing(entry.first, standing, error)) << error;
    ASSERT_TRUE(standing.found[0]) << entry.first;
    EXPECT_EQ(standing.entries[0].value, entry.second) << entry.first;
    EXPECT_EQ(standing.entries[0].rank, rank_of(entry.second)) << entry.first;
  }
}

TEST_P(StoreTest, PageShowsPlayerTextsConvertedAndEscaped) {
  BlockFields script = fields("<script>", {5, 6, 7});
  script.comment = "\"'&</td>";
  add(script);
  BlockFields japanese =
      fields("\x83\x65\x83\x58\x83\x67", {4, 0, 0}, "26c31235959fff00001");
  japanese.comment = "\x83\x5C\x82\xCC";
  add(japanese);

  std::string json;
  std::string p = page(&json);
  EXPECT_EQ(html_structure_error(p), "");
  EXPECT_EQ(p.find("<script>"), std::string::npos);
  EXPECT_NE(p.find("登録 2 件、2 名"), std::string::npos);
  std::vector<PageRow> rows = page_rows(p, 1);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "テスト");
  EXPECT_EQ(rows[0].comment, "ソの");
  EXPECT_EQ(rows[0].value, 4u);
  EXPECT_EQ(rows[0].stamp, "26c31235959fff00001");
  EXPECT_EQ(rows[0].shown_stamp, "2026/12/31 23:59:59");
  EXPECT_EQ(rows[1].name, "&lt;script&gt;");
  EXPECT_EQ(rows[1].comment, "&quot;&#39;&amp;&lt;/td&gt;");
  EXPECT_EQ(rows[1].shown_stamp, "1998/11/03 14:05:09");
  EXPECT_EQ(page_rows(p, 2).size(), 1u);

  EXPECT_NE(json.find("\"registrations\":2,\"names\":2,\"changes\":2,"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("{\"rank\":1,\"name\":\"テスト\",\"comment\":\"ソの\",\"time\":4,"
                      "\"stamp\":\"26c31235959fff00001\","
                      "\"date_time\":\"2026-12-31T23:59:59\"}"),
            std::string::npos)
      << json;
  // The hostile texts carry none of < > & as themselves.
  EXPECT_NE(json.find("\"name\":\"\\u003cscript\\u003e\",\"comment\":\"\\\"'"
                      "\\u0026\\u003c/td\\u003e\""),
            std::string::npos)
      << json;
  EXPECT_EQ(json.find_first_of("<>&"), std::string::npos) << json;
}

TEST_P(StoreTest, PageShowsTheTopEntriesAndLinksTheRest) {
  // PAGE_ENTRIES + 1 names with a time for record 1; one for record 2.
  for (int i = 0; i <= PAGE_ENTRIES; i++) {
    char name[8], stamp[24];
    snprintf(name, sizeof(name), "p%03d", i);
    snprintf(stamp, sizeof(stamp), "98b0314050900%06x", i);
    add(fields(name, {(uint32_t)(1000 - i), i == 0 ? 7u : 0u, 0}, stamp));
  }
  std::string p = page();
  EXPECT_EQ(html_structure_error(p), "");
  std::vector<PageRow> rows = page_rows(p, 1);
  ASSERT_EQ(rows.size(), (size_t)PAGE_ENTRIES);
  EXPECT_EQ(rows.front().name, "p100");
  EXPECT_EQ(rows.back().rank, PAGE_ENTRIES);
  EXPECT_NE(p.find("<a href=\"list?record=1&amp;page=2\">101 位から先を見る</a>"),
            std::string::npos);
  EXPECT_EQ(p.find("list?record=2"), std::string::npos);
  EXPECT_EQ(page_rows(p, 2).size(), 1u);
  EXPECT_NE(p.find("まだ記録がありません"), std::string::npos); // record 3

  std::vector<RankedEntry> rest;
  std::string error;
  ASSERT_TRUE(store->ranking(0, PAGE_ENTRIES, PAGE_ENTRIES + 1, rest, error));
  std::string list = render_list_page(0, 2, rest, false);
  EXPECT_EQ(html_structure_error(list), "");
  ASSERT_EQ(page_rows(list, 1).size(), 1u);
  EXPECT_EQ(page_rows(list, 1)[0].rank, PAGE_ENTRIES + 1);
  EXPECT_EQ(page_rows(list, 1)[0].name, "p000");
  EXPECT_NE(list.find("list?record=1&amp;page=1"), std::string::npos);
  EXPECT_NE(list.find(" 101 位から</h1>"), std::string::npos);
  EXPECT_NE(list.find(">前の 100 件</a>"), std::string::npos);
  EXPECT_EQ(list.find("次の"), std::string::npos);
}

// One page write syncs each of the three files (the page, ranking.json and
// the feed) before its rename, and the folder after it: six calls, whatever
// the store.
TEST_P(StoreTest, APageWriteSyncsEachFileAndTheFolder) {
  add(fields("aa", {5, 0, 0}));
  std::string data = scratch.path() + "/data", score = scratch.path() + "/score";
  mkdir(data.c_str(), 0755);
  mkdir(score.c_str(), 0755);
  std::string error;
  int64_t changes = -1;
  fsync_calls.clear();
  recording_fsync = true;
  bool written = write_ranking_files(*store, data, score, changes, error);
  recording_fsync = false;
  ASSERT_TRUE(written) << error;
  ASSERT_EQ(fsync_calls.size(), 6u);
  const std::string real_score = std::filesystem::canonical(score).string();
  const std::string real_data = std::filesystem::canonical(data).string();
  EXPECT_EQ(fsync_calls[0].rfind(real_data + "/.index.html.new.", 0), 0u)
      << fsync_calls[0];
  EXPECT_EQ(fsync_calls[1], real_score);
  EXPECT_EQ(fsync_calls[2].rfind(real_data + "/.ranking.json.new.", 0), 0u)
      << fsync_calls[2];
  EXPECT_EQ(fsync_calls[3], real_score);
  EXPECT_EQ(fsync_calls[4].rfind(real_data + "/.feed.atom.new.", 0), 0u)
      << fsync_calls[4];
  EXPECT_EQ(fsync_calls[5], real_score);
}

TEST_P(StoreTest, PageAndJsonSayWhetherRegistrationsAreOpen) {
  add(fields("aa", {5, 0, 0}));
  std::string data = scratch.path() + "/data", score = scratch.path() + "/score";
  mkdir(data.c_str(), 0755);
  mkdir(score.c_str(), 0755);
  const char closed_line[] = "現在、登録の受け付けを停止しています。";
  for (bool open : {false, true, false}) {
    SCOPED_TRACE(open ? "open" : "closed");
    std::string error;
    ASSERT_TRUE(set_registrations_open(score, data, open, error)) << error;
    std::string json;
    std::string html = page(&json);
    EXPECT_EQ(html_structure_error(html), "");
    EXPECT_EQ(html.find(closed_line) != std::string::npos, !open);
    // Near the top: before the first record's table.
    if (!open) {
      EXPECT_LT(html.find(closed_line), html.find("id=\"record1\""));
    }
    EXPECT_NE(
        json.find(std::string("\"registrations_open\":") + (open ? "true" : "false")),
        std::string::npos)
        << json;
  }
}

TEST_P(StoreTest, EmptyStoreGivesAWellFormedPageAndNoTemporaries) {
  std::string p = page();
  EXPECT_EQ(html_structure_error(p), "");
  EXPECT_NE(p.find("登録 0 件、0 名"), std::string::npos);
  EXPECT_NE(p.find("<html lang=\"ja\">"), std::string::npos);
  // The served folder holds the three files and nothing else, before and
  // after a second write over them.
  page();
  std::vector<std::string> served;
  for (const auto &entry : std::filesystem::directory_iterator(scratch.path() + "/score"))
    served.push_back(entry.path().filename());
  std::sort(served.begin(), served.end());
  EXPECT_EQ(served,
            (std::vector<std::string>{"feed.atom", "index.html", "ranking.json"}));
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreTest,
                         ::testing::Values(StoreKind::SQLITE, StoreKind::POSTGRES),
                         [](const auto &param_info) {
                           return store_kind_name(param_info.param);
                         });

TEST(SqliteStore, TakesOverAStoreOfTheFirstVersion) {
  // The first version's tables, as the CGI of that time made them.
  ScratchDirectory scratch;
  std::string path = scratch.path() + "/" + STORE_FILE_NAME;
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, R"(
PRAGMA journal_mode = WAL;
CREATE TABLE registration (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  received_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
  remote_address TEXT NOT NULL DEFAULT '', stamp TEXT NOT NULL, name BLOB NOT NULL,
  comment BLOB NOT NULL, record0 INTEGER NOT NULL, record1 INTEGER NOT NULL,
  record2 INTEGER NOT NULL, details BLOB NOT NULL, block BLOB NOT NULL UNIQUE);
CREATE INDEX registration_name ON registration (name);
CREATE TABLE page_state (only INTEGER PRIMARY KEY CHECK (only = 1),
  built_through INTEGER NOT NULL);
INSERT INTO page_state VALUES (1, 3);
INSERT INTO registration (stamp, name, comment, record0, record1, record2, details, block)
  VALUES ('98b031405090fa0002a', CAST('aa' AS BLOB), x'', 90, 0, 5, x'', x'01'),
         ('98b031405090fa0002b', CAST('aa' AS BLOB), x'', 80, 0, 7, x'', x'02'),
         ('98b031405090fa0002c', CAST('bb' AS BLOB), x'', 85, 3, 0, x'', x'03');
PRAGMA user_version = 1;
)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);

  std::string error;
  std::unique_ptr<RegistrationStore> store = open_store(path, error);
  ASSERT_TRUE(store) << error;
  PageSnapshot s;
  ASSERT_TRUE(store->snapshot(s, PAGE_ENTRIES, error)) << error;
  EXPECT_EQ(s.totals.registrations, 3);
  EXPECT_EQ(s.totals.names, 2);
  EXPECT_EQ(summary(s.rankings[0]), "1:aa=80 2:bb=85 ");
  EXPECT_EQ(summary(s.rankings[1]), "1:bb=3 ");
  EXPECT_EQ(summary(s.rankings[2]), "1:aa=5 ");
  EXPECT_EQ(s.rankings[2][0].stamp, "98b031405090fa0002a");
}

std::string hex_of(const RankingBlockBytes &block) {
  return hex_digits(block.data(), block.size());
}

// A byte string given as hex digits, in the SQL of the kind's engine.
std::string bytes_sql(StoreKind kind, const std::string &hex) {
  return kind == StoreKind::SQLITE ? "x'" + hex + "'" : "decode('" + hex + "', 'hex')";
}

TEST_P(StoreTest, TakesOverAStoreWithNamesInEitherFormAndReportsWhatItWouldRefuse) {
  store.reset();
  std::string error;
  // Rows as an older service stored them: "≒z" in its NEC form and in its
  // canonical form, and a stamp with month 15.
  struct Row {
    std::string name, stamp;
    uint32_t value;
    std::string comment = "";
  } rows[] = {{"\x87\x90z", "98b031405090fa0002a", 90},
              {"\x81\xE0z", "98b031405090fa0002b", 80},
              {"bad", "98f031405090fa0002c", 70},
              {"\x87\x90z", "98b031405090fa0002d", 60, "a\x01"}};
  std::string sql = "BEGIN;\n";
  for (const Row &row : rows) {
    BlockFields f;
    f.name = row.name;
    f.stamp = row.stamp;
    f.comment = row.comment;
    f.records = {row.value, 0, 0};
    RankingBlockBytes block = make_block(f);
    std::string name_hex =
        hex_of(block).substr(2 * BLOCK_NAME_OFFSET, 2 * row.name.size());
    sql += "INSERT INTO registration (stamp, name, comment, record0, record1, record2, "
           "details, block) VALUES ('" +
           row.stamp + "', " + bytes_sql(GetParam(), name_hex) + ", " +
           bytes_sql(GetParam(), "") + ", " + std::to_string(row.value) + ", 0, 0, " +
           bytes_sql(GetParam(), "") + ", " + bytes_sql(GetParam(), hex_of(block)) +
           ");\n";
  }
  if (GetParam() == StoreKind::SQLITE) {
    // As the previous version left it, which made only the valid rows'
    // names canonical.
    sql += "UPDATE service_state SET registrations = 4;\nPRAGMA user_version = 4;\n";
  } else {
    // As an older service left it: counted, and its names not yet canonical.
    sql += "UPDATE service_state SET registrations = 4, canonical_names = false, "
           "canonical_kept_names = false;\n";
  }
  sql += "COMMIT;\n";
  ASSERT_NO_FATAL_FAILURE(run_sql(sql));

  testing::internal::CaptureStderr();
  store = open_store(location, error);
  std::string told = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(store) << error;
  for (const char *report :
       {"registration 3 would now be refused (stamp month is 15, not 1 to 12); it is "
        "kept",
        // Reported and kept, and its name made canonical all the same.
        "registration 4 would now be refused (comment holds a control character); it is "
        "kept",
        // Rows 1 and 4 renamed, and the change counted once, so that the
        // page is made again.
        ": 2 registrations' names were put in their canonical form\n"})
    EXPECT_NE(told.find(report), std::string::npos) << report << "\n" << told;
  PageSnapshot s;
  ASSERT_TRUE(store->snapshot(s, PAGE_ENTRIES, error)) << error;
  EXPECT_EQ(s.totals.registrations, 4);
  EXPECT_EQ(s.totals.names, 2);
  EXPECT_EQ(s.totals.changes, 1);
  EXPECT_EQ(summary(s.rankings[0]), "1:\x81\xE0z=60 2:bad=70 ");
  NameStanding standing;
  ASSERT_TRUE(store->standing("\x81\xE0z", standing, error)) << error;
  EXPECT_TRUE(standing.found[0]);
  EXPECT_EQ(standing.entries[0].value, 60u);
  NameStanding old_form;
  ASSERT_TRUE(store->standing("\x87\x90z", old_form, error)) << error;
  EXPECT_FALSE(old_form.found[0]);
  // Once taken over, opening again reports nothing.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(open_store(location, error)) << error;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

namespace {

// What the takeover tests' store holds before it is put back in its earlier
// form: aa twice (300, then 200) and bb once (250), each in records 0 and 2.
void add_takeover_rows(const std::string &location) {
  std::string error;
  std::unique_ptr<RegistrationStore> store = open_store(location, error);
  ASSERT_TRUE(store) << error;
  struct Row {
    const char *name, *comment, *stamp;
    uint32_t value;
  } rows[] = {{"aa", "slow", "98b031405090fa0002a", 300},
              {"bb", "steady", "98b031405090fa0002b", 250},
              {"aa", "fast", "98b031405090fa0002c", 200}};
  for (const Row &row : rows) {
    BlockFields f;
    f.name = row.name;
    f.comment = row.comment;
    f.stamp = row.stamp;
    f.records = {row.value, 0, row.value};
    Registration r;
    ASSERT_TRUE(check_ranking_block(make_block(f), r).ok);
    int64_t id = 0;
    bool added = false;
    ASSERT_TRUE(store->add(r, "127.0.0.1", id, added, error)) << error;
  }
}

// The pages and a standing of a store that add_takeover_rows filled, once it
// is taken over: each best row with its own comment and stamp.
void expect_takeover_rows_shown(RegistrationStore &store) {
  std::string error;
  for (int slot : {0, 2}) {
    std::vector<RankedEntry> page;
    ASSERT_TRUE(store.ranking(slot, 0, 10, page, error)) << error;
    ASSERT_EQ(summary(page), "1:aa=200 2:bb=250 ") << slot;
    EXPECT_EQ(page[0].comment, "fast");
    EXPECT_EQ(page[0].stamp, "98b031405090fa0002c");
    EXPECT_EQ(page[1].comment, "steady");
    EXPECT_EQ(page[1].stamp, "98b031405090fa0002b");
  }
  NameStanding standing;
  ASSERT_TRUE(store.standing("bb", standing, error)) << error;
  EXPECT_EQ(standing.entries[0].comment, "steady");
  EXPECT_EQ(standing.entries[2].stamp, "98b031405090fa0002b");
}

// After the takeover, a later registration still moves the page's texts
// with the best: bb's 100 in record 0, with its own comment.
void expect_a_later_best_moves_the_texts(RegistrationStore &store) {
  std::string error;
  BlockFields f;
  f.name = "bb";
  f.comment = "faster";
  f.stamp = "98b031405090fa0002d";
  f.records = {100, 0, 0};
  Registration better;
  ASSERT_TRUE(check_ranking_block(make_block(f), better).ok);
  int64_t id = 0;
  bool added = false;
  ASSERT_TRUE(store.add(better, "127.0.0.1", id, added, error)) << error;
  std::vector<RankedEntry> page;
  ASSERT_TRUE(store.ranking(0, 0, 10, page, error)) << error;
  ASSERT_EQ(summary(page), "1:bb=100 2:aa=200 ");
  EXPECT_EQ(page[0].comment, "faster");
  EXPECT_EQ(page[1].comment, "fast");
}

} // namespace

// A store of the version whose pages read the registrations' texts and
// rank_count's table: the best rows' texts are filled when it is opened, and
// the pages and standings show them; counts and bests still change.
TEST(PostgresStore, TakesOverAStoreWhosePagesReadTheRegistrations) {
  ScratchDirectory scratch;
  std::string location = new_test_store(StoreKind::POSTGRES, scratch.path());
  ASSERT_NE(location, "");
  std::string error;
  ASSERT_NO_FATAL_FAILURE(add_takeover_rows(location));
  // As that version left it: its tables and its index of the ranking order.
  PGconn *c = PQconnectdb(location.c_str());
  PGresult *r = PQexec(c, "BEGIN; DROP INDEX best_page; DROP INDEX best_unfilled; "
                          "ALTER TABLE best DROP COLUMN comment, DROP COLUMN stamp; "
                          "CREATE INDEX best_order ON best (slot, value, id); "
                          "ALTER TABLE rank_count DROP CONSTRAINT rank_count_pkey, ADD "
                          "PRIMARY KEY (slot, level, prefix); COMMIT;");
  EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c);
  PQclear(r);
  PQfinish(c);

  std::unique_ptr<RegistrationStore> store = open_store(location, error);
  ASSERT_TRUE(store) << error;
  ASSERT_NO_FATAL_FAILURE(expect_takeover_rows_shown(*store));
  NameStanding standing;
  ASSERT_NO_FATAL_FAILURE(expect_a_later_best_moves_the_texts(*store));
  ASSERT_TRUE(store->standing("aa", standing, error)) << error;
  EXPECT_EQ(standing.entries[0].rank, 2);
  EXPECT_EQ(standing.entries[2].rank, 1);
}

// The same for a SQLite store of version 7, whose best rows held no texts
// and whose index of the ranking order was best_order.
TEST(SqliteStore, TakesOverAStoreWhosePagesReadTheRegistrations) {
  ScratchDirectory scratch;
  std::string path = scratch.path() + "/" + STORE_FILE_NAME;
  std::string error;
  ASSERT_NO_FATAL_FAILURE(add_takeover_rows(path));
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db,
                         "BEGIN; DROP INDEX best_page; ALTER TABLE best DROP COLUMN "
                         "comment; ALTER TABLE best DROP COLUMN stamp; CREATE INDEX "
                         "best_order ON best (slot, value, id); PRAGMA user_version = 7; "
                         "COMMIT;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);

  std::unique_ptr<RegistrationStore> store = open_store(path, error);
  ASSERT_TRUE(store) << error;
  ASSERT_NO_FATAL_FAILURE(expect_takeover_rows_shown(*store));
  // The old index is gone and the page's is there.
  db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  std::string indexes;
  sqlite3_exec(
      db, "SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'best'",
      [](void *out, int, char **values, char **) {
        *(std::string *)out += std::string(values[0]) + " ";
        return 0;
      },
      &indexes, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(indexes, "best_page ");
  ASSERT_NO_FATAL_FAILURE(expect_a_later_best_moves_the_texts(*store));
}

TEST(NamePage, ShowsTheTypedNameEscapedAndEachRecord) {
  NameStanding standing;
  standing.found[1] = true;
  standing.entries[1] = {230, 7, "\x83\x65", "c&c", "98b031405090fa0002a", 1234};
  std::string p = render_name_page("<b>テ", &standing);
  EXPECT_EQ(html_structure_error(p), "");
  EXPECT_NE(p.find("「&lt;b&gt;テ」の順位"), std::string::npos);
  std::vector<PageRow> rows = page_rows(p, 2);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].rank, 230);
  EXPECT_EQ(rows[0].comment, "c&amp;c");
  EXPECT_NE(p.find("list?record=2&amp;page=3"), std::string::npos);
  EXPECT_TRUE(page_rows(p, 1).empty());
  // The last rank of a page links to that page, the next rank to the next.
  for (int64_t rank : {100, 101}) {
    SCOPED_TRACE(rank);
    standing.entries[1].rank = rank;
    std::string at = render_name_page("n", &standing);
    std::string link =
        rank == 100 ? "list?record=2&amp;page=1\"" : "list?record=2&amp;page=2\"";
    EXPECT_NE(at.find(link), std::string::npos);
  }
  std::string none = render_name_page("x", nullptr);
  EXPECT_EQ(html_structure_error(none), "");
  EXPECT_NE(none.find("この名前の登録はありません"), std::string::npos);
}

} // namespace

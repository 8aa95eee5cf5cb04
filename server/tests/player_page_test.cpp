// A player's page and the feed of new records without a web server: the
// page's escaping, links, chart and caps, the feed's text, and what both
// stores read for them (a name's rows, ranks and counts, the improvements
// and the feed's key, also in a store of an earlier version).
#include "block_maker.h"
#include "page_reader.h"
#include "player_page.h"
#include "postgres_server.h"
#include "ranking_page.h"
#include "record_feed.h"
#include "registration_store.h"
#include "store_fixture.h"
#include "support/test_files.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <regex>

namespace {

// Counts occurrences of what, overlapping ones included, because each search restarts one byte
// past the last match: "aaa" holds "aa" twice. An empty what matches at every position, giving
// text.size() + 1.
size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    n++;
  return n;
}

// Every row gets the same 19-character receive time, so only id, stamp, records and comment differ
// between rows.
PlayerRegistration registration(int64_t id, std::string stamp,
                                std::array<uint32_t, 3> records,
                                std::string comment = "") {
  return {id, "2026-12-13 01:02:03", stamp, comment, records};
}

// A name's history with its registrations (newest first) and its best of
// record 1 at rank 7 of 40.
PlayerHistory history_of(std::vector<PlayerRegistration> rows, int64_t count = -1) {
  PlayerHistory h;
  h.registrations = rows;
  // A negative count means the name has exactly the rows given; a larger count claims
  // registrations beyond those passed, as the capping test needs.
  h.count = count < 0 ? (int64_t)rows.size() : count;
  const PlayerRegistration *best = nullptr;
  // The best is the lowest nonzero record-1 time, and a 0 is skipped as no time. With <= a tie
  // moves the choice to the later row in the vector, which for newest-first rows is the older
  // registration.
  for (const PlayerRegistration &r : rows)
    if (r.records[0] && (!best || r.records[0] <= best->records[0]))
      best = &r;
  // With no record-1 time in any row, the standing stays unfound and ranked[0] is left unset.
  if (best) {
    h.standing.found[0] = true;
    // The name is left empty; rank 7 and 40 ranked are fixed numbers the page only displays.
    h.standing.entries[0] = {7,           best->id,        "", best->comment,
                             best->stamp, best->records[0]};
    h.ranked[0] = 40;
  }
  return h;
}

TEST(PlayerAddress, GivesTheNameAsPercentEncodedUtf8) {
  const struct {
    const char *what;
    std::string cp932;
    std::string address;
  } cases[] = {
      {"letters and digits", "zq-01._~", "player?name=zq-01._~"},
      {"markup and quotes", "<a\"'&>", "player?name=%3Ca%22%27%26%3E"},
      {"a space and a plus", "a b+", "player?name=a%20b%2B"},
      {"katakana with trail byte 0x5C", "\x83\x5C", "player?name=%E3%82%BD"},
      {"a percent sign", "100%", "player?name=100%25"},
  };
  // Each name is taken from code page 932 to UTF-8 and then percent-encoded. Letters, digits and
  // -._~ stay as they are, and a space becomes %20 rather than +. The trail byte 0x5C is read as
  // part of its character, not as a backslash.
  for (const auto &c : cases)
    EXPECT_EQ(player_address(c.cp932), c.address) << c.what;
  // The link carries the encoded address in href and the HTML-escaped name as its text.
  EXPECT_EQ(player_link("<b>"), "<a href=\"player?name=%3Cb%3E\">&lt;b&gt;</a>");
}

TEST(PlayerPage, EscapesHostileNamesAndCommentsEverywhere) {
  const struct {
    const char *what;
    std::string name;
    std::string shown; // in the heading, escaped
  } cases[] = {
      {"markup", "<b>x</b>", "&lt;b&gt;x&lt;/b&gt;"},
      {"quotes and ampersand", "\"'&amp;", "&quot;&#39;&amp;amp;"},
      {"code page 932 with trail byte 0x5C", "\x83\x5C\x95\x5C", "ソ表"},
      {"a byte that is no text", "a\xFF", "a\xEF\xBF\xBD"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Every case also carries the same hostile comment, so each one checks the comment's escaping
    // as well as the name's.
    PlayerHistory h = history_of({registration(2, "98b0314050900000001", {700, 0, 0},
                                               "</table><script>x()</script>"),
                                  registration(1, "98b0214050900000001", {800, 0, 0})});
    std::string page = render_player_page(c.name, h);
    EXPECT_EQ(html_structure_error(page), "");
    // The last case shows an invalid byte turned into U+FFFD (bytes EF BF BD) before escaping.
    EXPECT_NE(page.find("<h1>「" + c.shown + "」の記録</h1>"), std::string::npos);
    EXPECT_NE(page.find("<title>" + c.shown + " の記録 - "), std::string::npos);
    // No "<script" anywhere on the page means the comment's tag was escaped in every place it is
    // written.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("&lt;/table&gt;&lt;script&gt;x()&lt;/script&gt;"),
              std::string::npos);
  }
}

TEST(PlayerPage, ShowsEachRecordsBestRankAndCountAndLinksTheRankingPage) {
  PlayerHistory h =
      history_of({registration(5, "98b0314050900000001", {700, 0, 0}, "c&c"),
                  registration(3, "98a0314050900000001", {800, 0, 0})});
  // Overrides history_of's rank 7; rank 101 is past the first hundred, so the link must point at
  // list page 2.
  h.standing.entries[0].rank = 101;
  std::string page = render_player_page("zq", h);
  // Inside the href the query's ampersand is written as &amp;.
  EXPECT_NE(page.find("<a href=\"list?record=1&amp;page=2\">101 位</a> / 40 名中"),
            std::string::npos);
  EXPECT_NE(page.find("<td class=\"comment\">c&amp;c</td>"), std::string::npos);
  // Records 2 and 3 have no time: no chart, a line saying so.
  EXPECT_EQ(count_of(page, "<svg"), 1u);
  EXPECT_EQ(count_of(page, "この記録のタイムはありません。"), 2u);
  // Registrations newest first, with their date, times and comment.
  size_t list = page.find("id=\"registrations\"");
  // Both searches start at the registrations list, so the chart's table cannot match. The title
  // keeps the raw stamp while the cell shows it as a date, and "—" stands for record 2, which has
  // no time.
  size_t newer =
             page.find("<td class=\"stamp\" title=\"98b0314050900000001\">1998/11/03 "
                       "14:05:09</td><td class=\"value\">700</td><td class=\"value\">—",
                       list),
         older = page.find("<td class=\"stamp\" title=\"98a0314050900000001\">1998/10/03 "
                           "14:05:09</td><td class=\"value\">800</td>",
                           list);
  ASSERT_NE(newer, std::string::npos);
  ASSERT_NE(older, std::string::npos);
  // Newest first: id 5 comes before id 3 in the list.
  EXPECT_LT(newer, older);
  EXPECT_EQ(page.find("新しい"), std::string::npos); // not capped
}

// The chart's coordinates, worked out here from the axis rules that
// player_page.h states: the plot 76..616 by 24..224, points 16 in from
// either side, the value axis a tenth of the span beyond either end.
TEST(PlayerPage, DrawsEachTimeWhereItsDateAndValueSay) {
  // 1998/10/03, 1998/10/13 and 1998/11/02: days 0, 10 and 30 of the span.
  PlayerHistory h = history_of({registration(3, "98b0214050900000001", {1100, 0, 0}),
                                registration(2, "98a1314050900000001", {1000, 0, 0}),
                                registration(1, "98a0314050900000001", {1200, 0, 0})});
  // Worked with the rules above: day 10 gives x = 92 + 10/30 × 508 = 261.3, and value 1000 gives y
  // = 224 − 20/240 × 200 = 207.3. Value 1100 gives y = 224 − 100 = 124.0. The points run oldest
  // first, the reverse of the rows' order.
  std::string page = render_player_page("zq", h);
  // Values 1000..1200, axis 980..1220: y = 224 - (v - 980) / 240 * 200.
  // x = 92 + day / 30 * 508.
  EXPECT_NE(page.find("points=\"92.0,40.7 261.3,207.3 600.0,124.0\""), std::string::npos);
  // The best (1000, day 10) is marked, and the table beside says the same.
  EXPECT_NE(page.find("<circle cx=\"261.3\" cy=\"207.3\" r=\"6.5\" fill=\"#c62828\""),
            std::string::npos);
  EXPECT_NE(page.find("ベスト 1000"), std::string::npos);
  EXPECT_NE(page.find("<td class=\"value\">1000</td><td class=\"best\">ベスト</td>"),
            std::string::npos);
  // Axes labelled with the span's dates and the value axis's ends.
  for (std::string label : {">1998/10/03</text>", ">1998/11/02</text>", ">980</text>",
                            ">1220</text>", ">タイム</text>", ">登録の日付</text>"})
    EXPECT_NE(page.find(label), std::string::npos) << label;
  // A title and a description that screen readers read out.
  EXPECT_NE(page.find("aria-labelledby=\"chart1-title chart1-desc\""), std::string::npos);
  EXPECT_NE(page.find("<title id=\"chart1-title\">記録 1 のタイムの推移</title>"),
            std::string::npos);
  // The description counts the registrations and names the span's dates. It gives the oldest
  // value, the best with its date and the newest value, in date order.
  EXPECT_NE(page.find("<desc id=\"chart1-desc\">3 回の登録のタイム、1998/10/03 から "
                      "1998/11/02 まで。最初 1200、ベスト 1000(1998/10/13)、最後 1100。"),
            std::string::npos);
}

TEST(PlayerPage, DrawsASingleRegistrationAsOnePointInTheMiddle) {
  PlayerHistory h = history_of({registration(1, "98b0314050900000001", {1500, 0, 0})});
  std::string page = render_player_page("zq", h);
  EXPECT_EQ(html_structure_error(page), "");
  // With one registration there is no line, only a point.
  EXPECT_EQ(page.find("<polyline"), std::string::npos);
  // Axis 1350..1650: the one value halfway up, the one date halfway across.
  EXPECT_NE(page.find("<circle cx=\"346.0\" cy=\"124.0\" r=\"3.5\""), std::string::npos);
  // The best mark, radius 6.5, sits on the same spot as the point.
  EXPECT_NE(page.find("<circle cx=\"346.0\" cy=\"124.0\" r=\"6.5\""), std::string::npos);
  // With a single date the description names that one day instead of a span.
  EXPECT_NE(page.find("1 回の登録のタイム、1998/11/03 に 1500。"), std::string::npos);
}

TEST(PlayerPage, SaysWhenItShowsOnlyTheNewestRegistrations) {
  std::vector<PlayerRegistration> rows;
  // Counting i down gives ids from 250 to 51, newest first. The values 5000 − i make the newest
  // row (i = 200, value 4800) the best.
  for (int i = PLAYER_REGISTRATIONS; i >= 1; i--)
    rows.push_back(
        registration(i + 50, "98b0314050900000001", {(uint32_t)(5000 - i), 0, 0}));
  // A count of 250 claims 50 older registrations that are not passed, which the page must
  // announce.
  PlayerHistory h = history_of(rows, PLAYER_REGISTRATIONS + 50);
  std::string page = render_player_page("zq", h);
  EXPECT_EQ(html_structure_error(page), "");
  EXPECT_NE(page.find("登録 250 件のうち、新しい 200 件を載せています。"),
            std::string::npos);
  // 200 rows in the list and 200 in the chart's table.
  EXPECT_EQ(count_of(page, "<tr><td class=\"stamp\""), 2u * PLAYER_REGISTRATIONS);
  // One circle per point plus the best mark.
  EXPECT_EQ(count_of(page, "<circle"), (size_t)PLAYER_REGISTRATIONS + 1);
}

TEST(PlayerPage, AnUnknownNameGetsAPlainJapanesePage) {
  std::string page = render_unknown_player_page("<i>\"誰\"");
  EXPECT_EQ(html_structure_error(page), "");
  EXPECT_NE(page.find("<h1>名前が見つかりません</h1>"), std::string::npos);
  // The unknown name is escaped, quotes included.
  EXPECT_NE(page.find("「&lt;i&gt;&quot;誰&quot;」という名前の登録はありません。"),
            std::string::npos);
  EXPECT_NE(page.find("<a href=\"./\">ランキングへ戻る</a>"), std::string::npos);
}

TEST(StampSeconds, CountsDaysOfTheStampsCalendar) {
  EXPECT_EQ(stamp_seconds("7010100000000000000"), 0);         // 1970-01-01 00:00:00
  EXPECT_EQ(stamp_seconds("0022923595900000000"), 951868799); // 2000-02-29 23:59:59
  EXPECT_EQ(stamp_seconds("98b0314050900000001"), 910101909); // 1998-11-03 14:05:09
  EXPECT_EQ(stamp_seconds("69c3100000000000000"), -86400);    // 1969-12-31 00:00:00
}

RecordImprovement improvement(int64_t id, std::string name, std::string comment,
                              unsigned improved) {
  // Records are fixed at 1200, 34 and 5. improved is a bit mask: 1 for record 1, 2 for record 2
  // and 4 for record 3, so 1u | 4u yields the title "記録 1 1200、記録 3 5".
  return {id,      "2026-12-13 01:02:03", name,
          comment, "98b0314050900000001", {1200, 34, 5},
          improved};
}

// Parses the feed and checks the first entry's title as text.
constexpr char FEED_CHECK[] = R"py(import sys, xml.etree.ElementTree as E
atom = "{http://www.w3.org/2005/Atom}"
title = E.parse(sys.argv[1]).getroot().find(atom + "entry/" + atom + "title").text
sys.exit(0 if title == "<b>\"&': 記録 1 1200、記録 3 5" else 1)
)py";

TEST(RecordFeed, HoldsTheAtomElementsAndEscapesEveryPlayersText) {
  PageSnapshot s;
  s.feed_key = "00112233445566778899aabbccddeeff";
  s.improvements = {improvement(9, "<b>\"&'", "]]><x>", 1u | 4u),
                    improvement(8, "\x83\x5C", "", 2u)};
  // A write time of 0 means the feed's updated value can only come from the newest entry.
  std::string feed = render_record_feed(s, 0);
  EXPECT_EQ(feed.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed "
                       "xmlns=\"http://www.w3.org/2005/Atom\"",
                       0),
            0u);
  // The feed's id lays the 32 hex digits out as a UUID with the version digit set to 4, as for
  // random UUIDs.
  EXPECT_NE(feed.find("<id>urn:uuid:00112233-4455-4677-8899-aabbccddeeff</id>"),
            std::string::npos);
  // The newest entry's time is the feed's.
  EXPECT_NE(feed.find("</id>\n<updated>2026-12-13T01:02:03Z</updated>"),
            std::string::npos);
  EXPECT_NE(feed.find("<author><name>"), std::string::npos);
  // Entry 9: its own id, the records it improved, the name escaped, a link.
  EXPECT_NE(feed.find("<id>urn:uuid:00112233-4455-8677-8899-aabbccddeef6</id>"),
            std::string::npos);
  EXPECT_NE(feed.find("<title>&lt;b&gt;&quot;&amp;&#39;: 記録 1 1200、記録 3 5</title>"),
            std::string::npos);
  // The link encodes the name the same way player_address does.
  EXPECT_NE(feed.find("href=\"player?name=%3Cb%3E%22%26%27\""), std::string::npos);
  // A comment that tries to end a CDATA section comes out as escaped plain text.
  EXPECT_NE(feed.find("コメント: ]]&gt;&lt;x&gt;</summary>"), std::string::npos);
  EXPECT_NE(feed.find("<title>ソ: 記録 2 34</title>"), std::string::npos);
  EXPECT_EQ(count_of(feed, "<entry>"), 2u);
  EXPECT_LT(feed.find("aabbccddeef6"), feed.find("aabbccddeef7")); // 9 before 8
  // An XML parser takes it, with the players' texts as text.
  ScratchDirectory scratch;
  std::string path = scratch.path() + "/feed.atom";
  write_file(path, Bytes(feed.begin(), feed.end()));
  write_file(scratch.path() + "/check.py",
             Bytes(std::begin(FEED_CHECK), std::end(FEED_CHECK) - 1));
  std::string check = "python3 '" + scratch.path() + "/check.py' '" + path + "'";
  // Needs python3 on the PATH. The script exits 0 only when the parsed title equals the players'
  // text unescaped, so a double or missing escape fails.
  EXPECT_EQ(system(check.c_str()), 0) << feed;
}

TEST(RecordFeed, AnEmptyFeedIsUpdatedWhenItWasWritten) {
  PageSnapshot s;
  s.feed_key = "00112233445566778899aabbccddeeff";
  // With no entries the write time becomes updated: 86400 seconds after the epoch is
  // 1970-01-02T00:00:00Z.
  std::string feed = render_record_feed(s, 86400);
  EXPECT_NE(feed.find("<updated>1970-01-02T00:00:00Z</updated>"), std::string::npos);
  EXPECT_EQ(feed.find("<entry>"), std::string::npos);
  EXPECT_NE(feed.find("</feed>\n"), std::string::npos);
}

class PlayerStoreTest : public NewStoreTest {
protected:
  // Stores every block of fields in one batch; their ids in order.
  std::vector<int64_t> add(const std::vector<BlockFields> &all) {
    // rs is sized before any pointer into it is taken, so the &rs[i] held in batch stay valid;
    // growing rs later would move its elements.
    std::vector<Registration> rs(all.size());
    std::vector<PendingRegistration> batch;
    for (size_t i = 0; i < all.size(); i++) {
      Verdict v = check_ranking_block(make_block(all[i]), rs[i]);
      EXPECT_TRUE(v.ok) << v.reason;
      batch.push_back({&rs[i], "127.0.0.1"});
    }
    std::string error;
    // add_all fills each pending entry's id, which is read back below in batch order.
    EXPECT_TRUE(store->add_all(batch, error)) << error;
    std::vector<int64_t> ids;
    for (const PendingRegistration &p : batch)
      ids.push_back(p.id);
    return ids;
  }
  PageSnapshot snapshot() {
    PageSnapshot s;
    std::string error;
    EXPECT_TRUE(store->snapshot(s, PAGE_ENTRIES, error)) << error;
    return s;
  }
  // The feed as "id:bits" newest first.
  std::string feed() {
    std::string text;
    for (const RecordImprovement &i : snapshot().improvements)
      text += std::to_string(i.id) + ":" + std::to_string(i.improved) + " ";
    return text;
  }
};

BlockFields fields(std::string name, std::array<uint32_t, 3> records, int n) {
  BlockFields f;
  f.name = name;
  f.comment = "c" + std::to_string(n);
  f.records = records;
  char stamp[24];
  // Twelve fixed characters and n in seven hex digits make 19: n = 5 gives "98b0314050900000005".
  // A distinct n makes a distinct block, and the store keeps a repeated block only once.
  snprintf(stamp, sizeof(stamp), "98b031405090%07x", n); // distinct blocks
  f.stamp = stamp;
  return f;
}

TEST_P(PlayerStoreTest, ReadsANamesRowsNewestFirstWithRanksAndCounts) {
  std::vector<int64_t> ids =
      add({fields("aa", {300, 0, 50}, 1), fields("bb", {200, 0, 0}, 2),
           fields("aa", {250, 0, 0}, 3), fields("cc", {400, 9, 0}, 4),
           fields("aa", {280, 0, 60}, 5)});
  PlayerHistory h;
  bool exists = false;
  std::string error;
  ASSERT_TRUE(store->player("aa", PLAYER_REGISTRATIONS, h, exists, error)) << error;
  EXPECT_TRUE(exists);
  EXPECT_EQ(h.count, 3);
  ASSERT_EQ(h.registrations.size(), 3u);
  EXPECT_EQ(h.registrations[0].id, ids[4]);
  EXPECT_EQ(h.registrations[1].id, ids[2]);
  EXPECT_EQ(h.registrations[2].id, ids[0]);
  EXPECT_EQ(h.registrations[0].comment, "c5");
  EXPECT_EQ(h.registrations[0].records[2], 60u);
  EXPECT_EQ(h.registrations[0].stamp, "98b0314050900000005");
  // received_at holds the store's 19-character date and time.
  EXPECT_EQ(h.registrations[0].received_at.size(), 19u);
  // Record 1: 250 is second of three; record 2: none; record 3: 50, first of one.
  EXPECT_TRUE(h.standing.found[0]);
  EXPECT_EQ(h.standing.entries[0].value, 250u);
  EXPECT_EQ(h.standing.entries[0].rank, 2);
  EXPECT_EQ(h.ranked[0], 3);
  EXPECT_FALSE(h.standing.found[1]);
  // ranked counts the names with a time in that record even when this name has none: here only cc,
  // with 9.
  EXPECT_EQ(h.ranked[1], 1);
  EXPECT_EQ(h.standing.entries[2].rank, 1);
  EXPECT_EQ(h.ranked[2], 1);
  // Only the newest of a limit, the count all the same.
  ASSERT_TRUE(store->player("aa", 2, h, exists, error)) << error;
  EXPECT_EQ(h.count, 3);
  ASSERT_EQ(h.registrations.size(), 2u);
  EXPECT_EQ(h.registrations[1].id, ids[2]);
  // "a" is a prefix of "aa" but matches nothing, so the name must match whole.
  ASSERT_TRUE(store->player("a", PLAYER_REGISTRATIONS, h, exists, error)) << error;
  EXPECT_FALSE(exists);
  EXPECT_TRUE(h.registrations.empty());
}

TEST_P(PlayerStoreTest, ReadsTheNewest200OfANameWithMore) {
  std::vector<BlockFields> all;
  for (int n = 1; n <= PLAYER_REGISTRATIONS + 5; n++)
    all.push_back(fields("many", {(uint32_t)(10000 - n), 0, 0}, n));
  // other's 5 ranks ahead of all of them, which makes many second of two names.
  all.push_back(fields("other", {5, 0, 0}, 9999));
  std::vector<int64_t> ids = add(all);
  PlayerHistory h;
  bool exists = false;
  std::string error;
  ASSERT_TRUE(store->player("many", PLAYER_REGISTRATIONS, h, exists, error)) << error;
  EXPECT_EQ(h.count, PLAYER_REGISTRATIONS + 5);
  ASSERT_EQ(h.registrations.size(), (size_t)PLAYER_REGISTRATIONS);
  EXPECT_EQ(h.registrations.front().id, ids[PLAYER_REGISTRATIONS + 4]);
  // The five oldest, ids[0] to ids[4], fall outside the limit, yet count still includes them.
  EXPECT_EQ(h.registrations.back().id, ids[5]);
  EXPECT_EQ(h.standing.entries[0].rank, 2);
  EXPECT_EQ(h.ranked[0], 2);
}

TEST_P(PlayerStoreTest, TheFeedHoldsWhatImprovedANamesBestAndForgetsRemovedOnes) {
  std::vector<int64_t> ids = add({
      fields("aa", {1000, 0, 0}, 1),   // first time: record 1
      fields("aa", {1100, 500, 0}, 2), // record 2 only
      fields("aa", {1000, 600, 0}, 3), // a tie and a worse time: nothing
      fields("bb", {2000, 0, 7}, 4),   // another name's first: records 1 and 3
      fields("aa", {900, 400, 0}, 5),  // records 1 and 2
  });
  auto id = [&](int i) { return std::to_string(ids[(size_t)i]); };
  // Trace: ids[2] only ties 1000 and is worse in record 2, so it has no entry. ids[3] is bb's
  // first in records 1 and 3 (1 | 4 = 5), and ids[4] improves records 1 and 2 (1 | 2 = 3).
  EXPECT_EQ(feed(), id(4) + ":3 " + id(3) + ":5 " + id(1) + ":2 " + id(0) + ":1 ");
  PageSnapshot s = snapshot();
  ASSERT_FALSE(s.improvements.empty());
  EXPECT_EQ(s.improvements[0].name, "aa");
  EXPECT_EQ(s.improvements[0].comment, "c5");
  EXPECT_EQ(s.improvements[0].records[1], 400u);
  EXPECT_EQ(s.improvements[0].received_at.size(), 19u);
  EXPECT_TRUE(std::regex_match(s.feed_key, std::regex("[0-9a-f]{32}"))) << s.feed_key;
  std::string error;
  ASSERT_TRUE(store->remove(ids[4], error)) << error;
  // Removing ids[4] drops only its own entry; the older entries keep their bits unchanged.
  EXPECT_EQ(feed(), id(3) + ":5 " + id(1) + ":2 " + id(0) + ":1 ");
  // The key stays with the store.
  std::unique_ptr<RegistrationStore> again = open_store(location, error);
  ASSERT_TRUE(again) << error;
  PageSnapshot later;
  ASSERT_TRUE(again->snapshot(later, 1, error)) << error;
  EXPECT_EQ(later.feed_key, s.feed_key);
}

TEST_P(PlayerStoreTest, TheFeedHoldsOnlyTheNewest50) {
  std::vector<BlockFields> all;
  for (int n = 1; n <= FEED_ENTRIES + 10; n++)
    all.push_back(fields("n" + std::to_string(n), {(uint32_t)n, 0, 0}, n));
  std::vector<int64_t> ids = add(all);
  PageSnapshot s = snapshot();
  ASSERT_EQ(s.improvements.size(), (size_t)FEED_ENTRIES);
  EXPECT_EQ(s.improvements.front().id, ids.back());
  // Only the newest FEED_ENTRIES are kept, so ids[0] to ids[9] are gone.
  EXPECT_EQ(s.improvements.back().id, ids[10]);
}

// A store of the version before the feed: the tables are made and the
// improvements found among the registrations that are there.
TEST_P(PlayerStoreTest, FillsTheFeedOfAStoreOfAnEarlierVersion) {
  add({fields("aa", {1000, 0, 0}, 1), fields("aa", {1100, 500, 0}, 2),
       fields("aa", {1000, 600, 0}, 3), fields("bb", {2000, 0, 7}, 4),
       fields("aa", {900, 400, 0}, 5)});
  std::string before = feed();
  // The store is closed before run_sql changes its tables.
  store.reset();
  const std::string earlier = "DROP TABLE improvement; DROP TABLE feed;";
  ASSERT_NO_FATAL_FAILURE(run_sql(
      GetParam() == StoreKind::SQLITE ? earlier + "PRAGMA user_version = 5;" : earlier));
  std::string error;
  store = open_store(location, error);
  ASSERT_TRUE(store) << error;
  // feed() compares ids and bits only, so a rebuilt feed passes whatever its key is.
  EXPECT_EQ(feed(), before);
}

// Each TEST_P runs once against SQLite and once against PostgreSQL, named by store_kind_name.
INSTANTIATE_TEST_SUITE_P(Stores, PlayerStoreTest,
                         ::testing::Values(StoreKind::SQLITE, StoreKind::POSTGRES),
                         [](const auto &param_info) {
                           return store_kind_name(param_info.param);
                         });

} // namespace

// The tool's core against the running service: nginx, spawn-fcgi and
// zq-rankd on 127.0.0.1, directly (HTTP/0.9) and through tinyproxy
// (HTTP/1.1 request line), requests that the service must refuse without
// changing anything, and the pages it serves; each with the SQLite store
// and with a real PostgreSQL.
#include "acceptance_marker.h"
#include "block_maker.h"
#include "page_reader.h"
#include "postgres_server.h"
#include "ranking_page.h"
#include "service_peers.h"
#include "support/build_paths.h"

#include "app/http_get.h"
#include "app/launch_options.h"
#include "app/registration.h"
#include "files/identity.h"
#include "files/ranking_target.h"
#include "files/record_file.h"
#include "res/ranking_host.h"
#include "support/program_state.h"
#include "support/test_files.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

namespace {

// One service (and proxy) per test program and store; ctest runs every
// test in a program of its own.
struct Peers {
  ScratchDirectory work;
  RankingService service;
  TinyProxy proxy;
};

Peers *start_peers(StoreKind kind) {
  // Stopped when the program ends.
  static std::unique_ptr<Peers> peers[2];
  std::unique_ptr<Peers> &p = peers[kind == StoreKind::SQLITE ? 0 : 1];
  if (!p) {
    p.reset(new Peers);
    std::string store = new_service_store(kind);
    EXPECT_TRUE(kind == StoreKind::SQLITE || !store.empty());
    EXPECT_TRUE(p->service.start(p->work.path() + "/service", store));
    EXPECT_TRUE(p->proxy.start(p->work.path() + "/proxy"));
  }
  return p.get();
}

class ServiceTest : public ::testing::TestWithParam<StoreKind> {
protected:
  void SetUp() override {
    Peers *p = start_peers(GetParam());
    service = &p->service;
    proxy = &p->proxy;
  }
  RankingService *service = nullptr;
  TinyProxy *proxy = nullptr;
};

const StoredRegistration *find_stored(const std::vector<StoredRegistration> &rows,
                                      const std::string &name) {
  const StoredRegistration *found = nullptr;
  for (const StoredRegistration &row : rows)
    if (row.registration.name == name) {
      EXPECT_EQ(found, nullptr) << name << " is stored twice";
      found = &row;
    }
  return found;
}

// The tool's own steps: the acceptance check, then the target built from
// "zq.sav" and the identity, then the upload, in direct or proxy mode.
struct ToolRun {
  int32_t check_count = 0;
  std::string check_reply;
  int built = 0;
  int32_t upload_count = 0;
  std::string upload_reply;
};

ToolRun run_tool(int proxy_mode, int connect_port, const char *ranking_host) {
  ToolRun run;
  launch_options.proxy_mode = proxy_mode;
  launch_options.log_exchange = 0;
  static char receive[RECEIVE_BUFFER_SIZE];
  memset(receive, 0, sizeof(receive));
  std::string check_target = std::string("http://") + ranking_host + "/score/zq.txt";
  run.check_count =
      http_get(receive, sizeof(receive), "127.0.0.1", connect_port, check_target.c_str());
  run.check_reply = receive;
  static char target[TARGET_BUFFER_SIZE];
  strcpy(target, "http://");
  run.built = build_ranking_target(target + strlen(target), ranking_host);
  if (!run.built)
    return run;
  memset(receive, 0, sizeof(receive));
  run.upload_count =
      http_get(receive, UPLOAD_REPLY_CAPACITY, "127.0.0.1", connect_port, target);
  run.upload_reply = receive;
  return run;
}

class ToolRoundTrip : public ::testing::TestWithParam<std::tuple<StoreKind, int>> {};

TEST_P(ToolRoundTrip, StoresAndShowsWhatTheRecordFileAndIdentityHold) {
  const int proxy_mode = std::get<1>(GetParam());
  Peers *peers = start_peers(std::get<0>(GetParam()));
  RankingService *service = &peers->service;
  TinyProxy *proxy = &peers->proxy;
  ScratchDirectory player;
  Bytes record_file = good_record_file();
  write_file(RECORD_FILE_NAME, record_file);
  // テスト and the mode's digit; a comment with a 0x5C trail byte and markup.
  std::string name = std::string("\x83\x65\x83\x58\x83\x67") + (char)('0' + proxy_mode);
  std::string comment = "\x83\x5C\x82\xCC <b>&amp;";
  reset_program_state();
  strcpy(player_identity.name, name.c_str());
  strcpy(player_identity.comment, comment.c_str());

  // Directly, the target names the ranking host as the tool has it; through
  // the proxy it must name where the service really listens.
  std::string service_host = "127.0.0.1:" + std::to_string(service->port());
  ToolRun run = proxy_mode ? run_tool(1, proxy->port(), service_host.c_str())
                           : run_tool(0, service->port(), RANKING_HOST);
  EXPECT_GE(run.check_count, 7);
  EXPECT_EQ(run.check_reply, "*zq*00\n");
  ASSERT_EQ(run.built, 1);
  EXPECT_GT(run.upload_count, 0);
  EXPECT_EQ(run.upload_reply.rfind("*zq*00 registered as entry ", 0), 0u)
      << run.upload_reply;

  std::vector<StoredRegistration> rows = stored_registrations(service->store_location());
  const StoredRegistration *row = find_stored(rows, name);
  ASSERT_NE(row, nullptr);
  const Registration &stored = row->registration;
  EXPECT_EQ(stored.comment, comment);
  EXPECT_EQ(stored.stamp, "98b031405090fa0002a");
  EXPECT_EQ(stored.records, (std::array<uint32_t, 3>{1000, 2000, 3000}));
  EXPECT_EQ(row->remote_address, "127.0.0.1");
  for (int slot = 0; slot < 3; slot++)
    EXPECT_EQ(0, memcmp(stored.details.data() + 16 * slot,
                        record_file.data() + 8 + 204 * slot + 4, 16))
        << "slot " << slot;

  std::string page = service->page();
  EXPECT_EQ(html_structure_error(page), "");
  std::string shown_name = std::string("テスト") + (char)('0' + proxy_mode);
  const unsigned long values[3] = {1000, 2000, 3000};
  for (int record = 1; record <= 3; record++) {
    SCOPED_TRACE(record);
    int found = 0;
    for (const PageRow &page_row : page_rows(page, record)) {
      if (page_row.name != shown_name)
        continue;
      found++;
      EXPECT_EQ(page_row.value, values[record - 1]);
      EXPECT_EQ(page_row.comment, "ソの &lt;b&gt;&amp;amp;");
      EXPECT_EQ(page_row.stamp, "98b031405090fa0002a");
      EXPECT_EQ(page_row.shown_stamp, "1998/11/03 14:05:09");
    }
    EXPECT_EQ(found, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    StoresAndModes, ToolRoundTrip,
    ::testing::Combine(::testing::Values(StoreKind::SQLITE, StoreKind::POSTGRES),
                       ::testing::Values(0, 1)),
    [](const auto &param_info) {
      return std::string(store_kind_name(std::get<0>(param_info.param))) +
             (std::get<1>(param_info.param) ? "Proxy" : "Direct");
    });

std::string cgi_path(const std::string &query) {
  return "/cgi-bin/rank_zq.cgi?" + query;
}

TEST_P(ServiceTest, BadRequestsAreRefusedAndChangeNothing) {
  // One good registration first, so that "nothing changes" has something to keep.
  BlockFields keep;
  keep.name = "keeper";
  ASSERT_EQ(
      http10_get(service->port(), cgi_path(registration_query(make_block(keep)))).status,
      200);
  const std::string page_before = service->page();
  const std::string store_before = store_dump(service->store_location());
  const std::string good = registration_query(make_block());

  const struct {
    const char *what;
    std::string query;
    const char *reason;
  } cases[] = {
      {"short", good.substr(0, good.size() - 3), "data is 381 characters, not 384"},
      {"long", good + "%00", "data is 387 characters, not 384"},
      {"bad hex", good.substr(0, 14) + "G" + good.substr(15), "block byte 0 is not %"},
      {"name of 1 byte", registration_query(make_block({.name = "a"})),
       "name is 1 bytes, not 2 to 15"},
      {"name of 16 bytes", registration_query(make_block({.name = std::string(16, 'n')})),
       "name has no NUL in its 16 bytes"},
      {"comment without NUL",
       registration_query(make_block({.comment = std::string(32, 'c')})),
       "comment has no NUL in its 32 bytes"},
      {"zero sum", registration_query(make_block({.records = {0, 0, 0}})),
       "the records sum to 0"},
      {"no data at all", "", "does not begin with name=zq&data="},
      {"30 February", registration_query(make_block({.stamp = "9823014050900000001"})),
       "stamp day is 30, but 1998-02 has 28 days"},
      {"29 February 1999",
       registration_query(make_block({.stamp = "9922914050900000001"})),
       "stamp day is 29, but 1999-02 has 28 days"},
      {"31 April", registration_query(make_block({.stamp = "9843114050900000001"})),
       "stamp day is 31, but 1998-04 has 30 days"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    HttpReply reply = http10_get(service->port(), cgi_path(c.query));
    EXPECT_EQ(reply.status, 400);
    EXPECT_NE(reply.body.find(c.reason), std::string::npos) << reply.body;
    EXPECT_EQ(reply.body.find('\n'), reply.body.size() - 1) << "one line";
  }
  std::string post =
      raw_exchange(service->port(),
                   "POST " + cgi_path(good) + " HTTP/1.0\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(post.rfind("HTTP/1.1 405", 0), 0u) << post;
  for (const char *method : {"PUT", "DELETE", "HEAD"}) {
    SCOPED_TRACE(method);
    std::string reply =
        raw_exchange(service->port(),
                     std::string(method) + " " + cgi_path(good) + " HTTP/1.0\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.1 405", 0), 0u) << reply;
  }

  EXPECT_EQ(store_dump(service->store_location()), store_before);
  EXPECT_EQ(service->page(), page_before);
}

TEST_P(ServiceTest, ScriptInANameIsStoredButEscapedOnThePage) {
  BlockFields f;
  f.name = "<script>";
  f.comment = "</td><script>alert(1)</script>";
  HttpReply reply =
      http10_get(service->port(), cgi_path(registration_query(make_block(f))));
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_NE(find_stored(stored_registrations(service->store_location()), "<script>"),
            nullptr);
  std::string page = service->page();
  EXPECT_EQ(html_structure_error(page), "");
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(
      page.find("<td class=\"name\"><a href=\"player?name=%3Cscript%3E\">&lt;script&gt;"
                "</a></td>"),
      std::string::npos);
}

// A player's page and the feed of new records as nginx serves them: names
// written as markup and in code page 932, each registered more than once
// (a worse time adds no feed entry), an unknown name, a malformed query.
TEST_P(ServiceTest, PlayersPagesAndTheFeedOfNewRecordsAreServed) {
  const struct {
    std::string name, comment;
    std::array<uint32_t, 3> records;
  } registrations[] = {
      {"<i>\"'&", "</summary>]]>", {3000, 0, 0}},
      {"\x83\x5C\x95\x5C", "\x83\x65", {2500, 400, 0}}, // "ソ表", "テ"
      {"<i>\"'&", "again", {2800, 0, 0}},
      {"<i>\"'&", "worse", {2900, 0, 0}},
  };
  int n = 0;
  for (const auto &r : registrations) {
    BlockFields f;
    char stamp[32];
    snprintf(stamp, sizeof(stamp), "98b%02d140509%03x%05x", 10 + n, 0, n);
    f.stamp = stamp;
    f.name = r.name;
    f.comment = r.comment;
    f.records = r.records;
    ASSERT_EQ(
        http10_get(service->port(), cgi_path(registration_query(make_block(f)))).status,
        200);
    n++;
  }
  std::string page = service->page();
  EXPECT_NE(
      page.find("<a href=\"player?name=%3Ci%3E%22%27%26\">&lt;i&gt;&quot;&#39;&amp;</a>"),
      std::string::npos);
  EXPECT_NE(page.find("<a href=\"player?name=%E3%82%BD%E8%A1%A8\">ソ表</a>"),
            std::string::npos);

  HttpReply mine = http10_get(service->port(), "/score/player?name=%3Ci%3E%22%27%26");
  ASSERT_EQ(mine.status, 200) << mine.body;
  EXPECT_EQ(html_structure_error(mine.body), "");
  EXPECT_NE(mine.body.find("<h1>「&lt;i&gt;&quot;&#39;&amp;」の記録</h1>"),
            std::string::npos);
  EXPECT_NE(mine.body.find("登録 3 件。"), std::string::npos);
  EXPECT_NE(mine.body.find(">2 位</a> / 2 名中"), std::string::npos) << mine.body;
  EXPECT_NE(mine.body.find("&lt;/summary&gt;]]&gt;"), std::string::npos);
  EXPECT_EQ(mine.body.find("<summary"), std::string::npos);
  HttpReply other = http10_get(service->port(), "/score/player?name=%E3%82%BD%E8%A1%A8");
  ASSERT_EQ(other.status, 200);
  EXPECT_NE(other.body.find(">1 位</a> / 2 名中"), std::string::npos);
  EXPECT_NE(other.body.find("1 回の登録のタイム"), std::string::npos);

  HttpReply unknown = http10_get(service->port(), "/score/player?name=%E8%AA%B0%3Cb%3E");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_NE(unknown.body.find("「誰&lt;b&gt;」という名前の登録はありません。"),
            std::string::npos);
  EXPECT_EQ(html_structure_error(unknown.body), "");
  EXPECT_EQ(http10_get(service->port(), "/score/player?name=%G0").status, 400);
  EXPECT_EQ(http10_get(service->port(), "/score/player?nome=x").status, 400);

  // The feed: newest first, the worse time left out, well-formed and
  // holding what RFC 4287 asks, each entry's link a player's page.
  std::string head =
      raw_exchange(service->port(), "GET /score/feed.atom HTTP/1.0\r\n\r\n");
  EXPECT_NE(head.find("Content-Type: application/atom+xml"), std::string::npos) << head;
  ScratchDirectory scratch;
  std::string feed_path = scratch.path() + "/feed.atom";
  HttpReply feed = http10_get(service->port(), "/score/feed.atom");
  ASSERT_EQ(feed.status, 200);
  write_file(feed_path, Bytes(feed.body.begin(), feed.body.end()));
  std::string command = std::string("python3 '") + ATOM_CHECK + "' '" + feed_path +
                        "' 'http://127.0.0.1:" + std::to_string(service->port()) +
                        "/score/feed.atom'";
  FILE *check = popen(command.c_str(), "r");
  ASSERT_NE(check, nullptr);
  std::string titles;
  char line[512];
  while (fgets(line, sizeof(line), check))
    titles += line;
  EXPECT_EQ(pclose(check), 0) << feed.body;
  EXPECT_EQ(titles, "<i>\"'&: 記録 1 2800\nソ表: 記録 1 2500、記録 2 400\n"
                    "<i>\"'&: 記録 1 3000\n");
}

TEST_P(ServiceTest, RepeatedUploadIsStoredOnce) {
  BlockFields f;
  f.name = "twice";
  std::string path = cgi_path(registration_query(make_block(f)));
  HttpReply first = http10_get(service->port(), path);
  HttpReply second = http10_get(service->port(), path);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body.rfind("*zq*00 already registered as entry ", 0), 0u)
      << second.body;
  EXPECT_NE(find_stored(stored_registrations(service->store_location()), "twice"),
            nullptr);
}

TEST_P(ServiceTest, ClosedRegistrationsFailTheCheckAndStoreNothing) {
  ASSERT_EQ(service->admin("close"), 0);
  const std::string store_before = store_dump(service->store_location());
  HttpReply marker = http10_get(service->port(), "/score/zq.txt");
  EXPECT_EQ(marker.status, 200);
  EXPECT_NE(marker.body.rfind("*zq*00", 0), 0u) << marker.body;
  BlockFields f;
  f.name = "latecomer";
  HttpReply reply =
      http10_get(service->port(), cgi_path(registration_query(make_block(f))));
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.body, "*zq*02 registrations are closed\n");
  EXPECT_EQ(store_dump(service->store_location()), store_before);
  // The page, where the tool sends players to look, says so.
  const char closed_line[] = "現在、登録の受け付けを停止しています。";
  EXPECT_NE(http10_get(service->port(), "/score/").body.find(closed_line),
            std::string::npos);
  EXPECT_NE(http10_get(service->port(), "/score/ranking.json")
                .body.find("\"registrations_open\":false"),
            std::string::npos);

  ASSERT_EQ(service->admin("open"), 0);
  EXPECT_EQ(http10_get(service->port(), "/score/zq.txt").body, "*zq*00\n");
  EXPECT_EQ(http10_get(service->port(), "/score/").body.find(closed_line),
            std::string::npos);
  EXPECT_EQ(
      http10_get(service->port(), cgi_path(registration_query(make_block(f)))).status,
      200);
}

TEST_P(ServiceTest, EveryReplyHasItsLengthAndTheResponderServesThePages) {
  BlockFields f;
  f.name = "\x83\x65\x83\x58\x83\x67"; // テスト
  f.records = {77, 0, 0};
  ASSERT_EQ(
      http10_get(service->port(), cgi_path(registration_query(make_block(f)))).status,
      200);
  service->page(); // the store's change is on the page

  const struct {
    const char *what;
    std::string path;
    int status;
    const char *type;
    const char *has; // in the body
  } cases[] = {
      {"registration", cgi_path(registration_query(make_block(f))), 200, "text/plain",
       "*zq*00 already registered as entry"},
      {"refused registration", cgi_path("name=zq&data=%00"), 400, "text/plain",
       "data is 3 characters"},
      {"a name's standing", "/score/find?name=%E3%83%86%E3%82%B9%E3%83%88", 200,
       "text/html", "「テスト」の順位"},
      {"an unknown name", "/score/find?name=%3Cb%3E+x", 200, "text/html",
       "「&lt;b&gt; x」の順位"},
      {"a bad search", "/score/find?name=%G0", 400, "text/plain", "the query is name=N"},
      {"a search of 256 bytes", "/score/find?name=" + std::string(256, 'a'), 200,
       "text/html", "の順位"},
      {"a search of 257 bytes", "/score/find?name=" + std::string(257, 'a'), 400,
       "text/plain", "the query is name=N"},
      {"a page number with a leading zero", "/score/list?record=1&page=01", 400,
       "text/plain", "page=N from 1 on"},
      {"a further page", "/score/list?record=1&page=1", 200, "text/html",
       "<td class=\"value\">77</td>"},
      {"a page past the end", "/score/list?record=3&page=9", 404, "text/plain",
       "no such page"},
      {"the furthest page there can be", "/score/list?record=1&page=999999999", 404,
       "text/plain", "no such page"},
      {"a record that does not exist", "/score/list?record=4&page=1", 400, "text/plain",
       "record=1 to 3"},
      {"page 2 of a ranking of one page", "/score/list?record=1&page=2", 404,
       "text/plain", "no such page"},
      {"a page number of 10 digits", "/score/list?record=1&page=1000000000", 400,
       "text/plain", "page=N from 1 on"},
      {"another field for the page", "/score/list?record=1&foo=2", 400, "text/plain",
       "page=N from 1 on"},
      {"a further field in a search", "/score/find?name=a&b=c", 400, "text/plain",
       "the query is name=N"},
      {"a bad escape in a search", "/score/find?name=%4G", 400, "text/plain",
       "the query is name=N"},
      {"the page", "/score/", 200, "text/html", "ZQ タイムアタック ランキング"},
      {"the JSON", "/score/ranking.json", 200, "application/json", "\"name\":\"テスト\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string reply =
        raw_exchange(service->port(), "GET " + c.path + " HTTP/1.0\r\n\r\n");
    size_t end = reply.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << reply;
    std::string head = reply.substr(0, end + 2), body = reply.substr(end + 4);
    EXPECT_EQ(head.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u) << head;
    EXPECT_NE(head.find("Content-Type: " + std::string(c.type)), std::string::npos)
        << head;
    EXPECT_NE(head.find("Content-Length: " + std::to_string(body.size()) + "\r\n"),
              std::string::npos)
        << head;
    EXPECT_NE(body.find(c.has), std::string::npos) << body.substr(0, 2000);
    if (std::string(c.type) == "text/html") {
      EXPECT_EQ(html_structure_error(body), "");
    }
  }
}

// A further page of a long ranking, made by the responder: exactly a page of
// entries, a link to the next page while there is one, and 404 past it.
TEST_P(ServiceTest, ListPagesHoldAPageOfEntriesAndLinkTheNext) {
  std::string error;
  std::unique_ptr<RegistrationStore> store = open_store(service->store_location(), error);
  ASSERT_TRUE(store) << error;
  // PAGE_ENTRIES + 1 names with a time for record 3 only.
  for (int i = 0; i <= PAGE_ENTRIES; i++) {
    BlockFields f;
    char stamp[24];
    snprintf(stamp, sizeof(stamp), "98b0314050900c%05x", i);
    f.stamp = stamp;
    f.name = "l" + std::to_string(i);
    f.records = {0, 0, (uint32_t)(5000 + i)};
    Registration r;
    ASSERT_TRUE(check_ranking_block(make_block(f), r).ok);
    int64_t id = 0;
    bool added = false;
    ASSERT_TRUE(store->add(r, "127.0.0.1", id, added, error)) << error;
  }
  HttpReply first = http10_get(service->port(), "/score/list?record=3&page=1");
  ASSERT_EQ(first.status, 200) << first.body;
  std::vector<PageRow> rows = page_rows(first.body, 3);
  ASSERT_EQ(rows.size(), (size_t)PAGE_ENTRIES);
  EXPECT_EQ(rows.front().name, "l0");
  EXPECT_EQ(rows.back().rank, PAGE_ENTRIES);
  EXPECT_NE(first.body.find("<a href=\"list?record=3&amp;page=2\">次の "),
            std::string::npos)
      << first.body;

  HttpReply second = http10_get(service->port(), "/score/list?record=3&page=2");
  ASSERT_EQ(second.status, 200);
  rows = page_rows(second.body, 3);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].rank, PAGE_ENTRIES + 1);
  EXPECT_EQ(second.body.find("次の"), std::string::npos);
  EXPECT_EQ(http10_get(service->port(), "/score/list?record=3&page=3").status, 404);
}

// An operator who writes the marker by hand (not with zq-admin) sees the
// page follow: the responder looks at the marker, not only at the store.
TEST_P(ServiceTest, AMarkerWrittenByHandIsShownOnThePage) {
  const char closed_line[] = "現在、登録の受け付けを停止しています。";
  const std::string marker = service->dir() + "/www/score/" + MARKER_FILE_NAME;
  ASSERT_EQ(service->admin("open"), 0);
  ASSERT_EQ(http10_get(service->port(), "/score/").body.find(closed_line),
            std::string::npos);
  auto shown_within = [&](bool closed) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; i++) {
      bool shows_closed = http10_get(service->port(), "/score/").body.find(closed_line) !=
                          std::string::npos;
      if (shows_closed == closed)
        return std::chrono::duration<double, std::milli>(
                   std::chrono::steady_clock::now() - start)
            .count();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1.0;
  };
  write_file(marker, std::string(MARKER_CLOSED_TEXT));
  double ms = shown_within(true);
  EXPECT_GE(ms, 0) << "the page never said that registrations are closed";
  printf("a marker closed by hand was on the page after %.0f ms\n", ms);
  write_file(marker, std::string(MARKER_OPEN_TEXT));
  EXPECT_GE(shown_within(false), 0) << "the page never said that they are open again";
}

// Front ends that read from a PostgreSQL standby: registrations go to the
// primary, the pages come from the standby once it has the change.
TEST(Standby, RegistrationsGoToThePrimaryAndPagesAreReadFromTheStandby) {
  ScratchDirectory work;
  std::string primary = new_service_store(StoreKind::POSTGRES);
  ASSERT_NE(primary, "");
  std::string standby = standby_location(primary);
  ASSERT_NE(standby, "");
  RankingService service;
  ASSERT_TRUE(service.start(work.path() + "/service", primary, standby));
  BlockFields f;
  f.name = "replica";
  f.records = {42, 0, 0};
  HttpReply reply =
      http10_get(service.port(), cgi_path(registration_query(make_block(f))));
  ASSERT_EQ(reply.status, 200) << reply.body;
  std::string page = service.page();
  ASSERT_EQ(page_rows(page, 1).size(), 1u) << page;
  EXPECT_EQ(page_rows(page, 1)[0].name, "replica");
  HttpReply found = http10_get(service.port(), "/score/find?name=replica");
  EXPECT_EQ(found.status, 200);
  EXPECT_NE(found.body.find("<td class=\"value\">42</td>"), std::string::npos);

  // The responder's readers are connected to the standby, which takes no
  // writes.
  std::string error;
  std::unique_ptr<RegistrationStore> replica =
      open_store(standby, error, StoreUse::READ_ONLY);
  ASSERT_TRUE(replica) << error;
  StoreTotals totals;
  ASSERT_TRUE(replica->totals(totals, error)) << error;
  EXPECT_EQ(totals.registrations, 1);
  Registration r;
  ASSERT_TRUE(check_ranking_block(make_block(f), r).ok);
  int64_t id = 0;
  bool added = false;
  EXPECT_FALSE(replica->add(r, "127.0.0.1", id, added, error));
  EXPECT_NE(error.find("read-only"), std::string::npos) << error;
  // And zq-rankd's readers (the page writer and the workers) hold
  // connections to the standby.
  PGconn *c = PQconnectdb(standby.c_str());
  PGresult *q = PQexec(c, "SELECT count(*) FROM pg_stat_activity WHERE datname = "
                          "current_database() AND pid <> pg_backend_pid()");
  ASSERT_EQ(PQresultStatus(q), PGRES_TUPLES_OK) << PQerrorMessage(c);
  EXPECT_GE(atoi(PQgetvalue(q, 0, 0)), 2);
  PQclear(q);
  PQfinish(c);
}

// The registration for number n: a block of its own.
std::string numbered_registration(int n) {
  BlockFields f;
  char stamp[32];
  snprintf(stamp, sizeof(stamp), "98b0314050900b%05x", n & 0xFFFFF);
  f.stamp = stamp;
  f.name = "w" + std::to_string(n % 50);
  f.records = {(uint32_t)(100 + n), 0, 0};
  return cgi_path(registration_query(make_block(f)));
}

size_t count_of(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    n++;
  return n;
}

std::string file_text(const std::string &path) {
  Bytes b = read_file(path);
  return std::string(b.begin(), b.end());
}

// An operator's sqlite3 session left inside a transaction holds the
// write-ahead log back: zq-rankd says so once, naming the cause, and once
// more when the log is back below its limit after the session ends.
TEST(WalWatch, SaysOnceThatAReaderHoldsTheLogBackAndOnceThatItIsBelowAgain) {
  constexpr int LIMIT_MB = 2;
  ScratchDirectory work;
  RankingService service;
  setenv("ZQ_WAL_LIMIT_MB", std::to_string(LIMIT_MB).c_str(), 1);
  bool started = service.start(work.path() + "/service");
  unsetenv("ZQ_WAL_LIMIT_MB");
  ASSERT_TRUE(started);
  ASSERT_EQ(http10_get(service.port(), numbered_registration(0)).status, 200);
  const std::string log = service.dir() + "/logs/zq-rankd.log";
  const std::string held = "a reader outside zq-rankd holds a transaction open";
  const std::string below = "the write-ahead log is below its limit of " +
                            std::to_string(LIMIT_MB) + " MB again";

  // zq-rankd's own readers hold the log back only for moments: pages read
  // throughout while registrations pass the limit many times over, and
  // longer than it takes to tell, are no cause to tell.
  {
    std::atomic<bool> reading{true};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; i++)
      readers.emplace_back([&, i] {
        while (reading)
          http10_get(service.port(),
                     i == 0 ? "/score/find?name=w1" : "/score/list?record=1&page=1");
      });
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(4000);
    for (int i = 0; i < 300 || std::chrono::steady_clock::now() < until; i++)
      ASSERT_EQ(http10_get(service.port(), numbered_registration(100000 + i)).status,
                200);
    reading = false;
    for (std::thread &t : readers)
      t.join();
    EXPECT_EQ(count_of(file_text(log), held), 0u) << file_text(log);
  }

  // The session: BEGIN and a query whose answer shows that its snapshot
  // is taken.
  const std::string answer = work.path() + "/session.out";
  FILE *session = popen(
      ("sqlite3 '" + service.store_location() + "' >'" + answer + "'").c_str(), "w");
  ASSERT_NE(session, nullptr);
  fputs("BEGIN;\nSELECT 'snapshot of ' || count(*) FROM registration;\n", session);
  fflush(session);
  for (int i = 0; i < 200 && file_text(answer).find("snapshot of") == std::string::npos;
       i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_NE(file_text(answer).find("snapshot of"), std::string::npos)
      << file_text(answer);

  // Registrations until zq-rankd tells (a few hundred KB a registration at
  // most), then as many again: it tells once.
  int n = 1;
  for (; n < 3000 && count_of(file_text(log), held) == 0; n++) {
    ASSERT_EQ(http10_get(service.port(), numbered_registration(n)).status, 200);
    if (n % 50 == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  std::string told = file_text(log);
  ASSERT_EQ(count_of(told, held), 1u) << told;
  EXPECT_NE(told.find("past its limit of " + std::to_string(LIMIT_MB) + " MB"),
            std::string::npos)
      << told;
  EXPECT_EQ(count_of(told, below), 0u) << told;
  for (int more = n + 200; n < more; n++)
    ASSERT_EQ(http10_get(service.port(), numbered_registration(n)).status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(600)); // two looks at the log
  EXPECT_EQ(count_of(file_text(log), held), 1u);

  // The session ends: the log is folded back and cut, and zq-rankd says so.
  fputs("COMMIT;\n.quit\n", session);
  pclose(session);
  for (int i = 0; i < 200 && count_of(file_text(log), below) == 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  told = file_text(log);
  EXPECT_EQ(count_of(told, below), 1u) << told;
  EXPECT_EQ(count_of(told, held), 1u) << told;
  struct stat s;
  ASSERT_EQ(stat((service.store_location() + "-wal").c_str(), &s), 0);
  EXPECT_LE(s.st_size, (off_t)LIMIT_MB << 20);
  ASSERT_EQ(http10_get(service.port(), numbered_registration(n)).status, 200);
}

// The zq-rankd processes whose parent is pid.
std::vector<int> children_of(int pid) {
  std::vector<int> found;
  for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::string stat = file_text(entry.path().string() + "/stat");
    size_t end = stat.rfind(')');
    if (end == std::string::npos || stat.find("(zq-rankd)") == std::string::npos)
      continue;
    int parent = 0;
    char state = 0;
    if (sscanf(stat.c_str() + end + 1, " %c %d", &state, &parent) == 2 && parent == pid &&
        state != 'Z')
      found.push_back(atoi(name.c_str()));
  }
  return found;
}

// The local service's responder is a supervisor and the child that serves.
// A child killed with SIGKILL is started again at once: registrations sent
// meanwhile get a registration reply (stored, or *zq*03 from nginx), never
// an HTML page, and the service takes registrations again. With no
// responder at all, nginx answers *zq*03 itself.
TEST(Supervision, ARespondersDeathIsAnsweredInTheReplyFormAndItIsStartedAgain) {
  ScratchDirectory work;
  RankingService service;
  ASSERT_TRUE(service.start(work.path() + "/service"));
  ASSERT_EQ(http10_get(service.port(), numbered_registration(0)).status, 200);
  const int supervisor = atoi(file_text(service.dir() + "/run/zq-rankd.pid").c_str());
  ASSERT_GT(supervisor, 0);
  std::vector<int> children = children_of(supervisor);
  ASSERT_EQ(children.size(), 1u);
  const int first = children[0];

  // Four clients register throughout; the child is killed among them.
  using clock = std::chrono::steady_clock;
  std::atomic<bool> stop{false};
  std::atomic<int> next{1};
  std::mutex mutex;
  std::vector<std::pair<clock::time_point, HttpReply>> replies;
  std::vector<std::thread> clients;
  for (int i = 0; i < 4; i++)
    clients.emplace_back([&] {
      while (!stop) {
        HttpReply r = http10_get(service.port(), numbered_registration(next++));
        std::lock_guard<std::mutex> hold(mutex);
        replies.emplace_back(clock::now(), r);
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const clock::time_point killed = clock::now();
  ASSERT_EQ(kill(first, SIGKILL), 0);
  // Until a registration after the kill is stored by the new child (at most
  // 10 seconds), and a moment more.
  auto stored_after_kill = [&] {
    std::lock_guard<std::mutex> hold(mutex);
    for (const auto &r : replies)
      if (r.first > killed && r.second.status == 200)
        return true;
    return false;
  };
  for (int i = 0; i < 200 && !stored_after_kill(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stop = true;
  for (std::thread &t : clients)
    t.join();

  int failed = 0;
  double first_stored_ms = -1;
  for (const auto &r : replies) {
    const std::string &body = r.second.body;
    SCOPED_TRACE(body);
    EXPECT_TRUE(body.rfind("*zq*00 ", 0) == 0 ||
                body == "*zq*03 the responder is not running\n")
        << r.second.status;
    EXPECT_EQ(body.find('<'), std::string::npos);
    failed += r.second.status != 200;
    if (r.first > killed && r.second.status == 200 && first_stored_ms < 0)
      first_stored_ms =
          std::chrono::duration<double, std::milli>(r.first - killed).count();
  }
  printf("responder killed: %d of %zu registrations got *zq*03; the first stored after "
         "the kill came %.0f ms after it\n",
         failed, replies.size(), first_stored_ms);
  EXPECT_GE(first_stored_ms, 0) << "nothing stored after the kill";
  children = children_of(supervisor);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_NE(children[0], first);
  EXPECT_NE(file_text(service.dir() + "/logs/zq-rankd.log")
                .find("the responder (process " + std::to_string(first) +
                      ") was ended by signal 9; starting it again"),
            std::string::npos);

  // No responder at all: the supervisor killed, its child ends with it.
  ASSERT_EQ(kill(supervisor, SIGKILL), 0);
  for (int i = 0; i < 200 && (kill(children[0], 0) == 0 || kill(supervisor, 0) == 0); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  HttpReply down = http10_get(service.port(), numbered_registration(next++));
  EXPECT_EQ(down.status, 503);
  EXPECT_EQ(down.body, "*zq*03 the responder is not running\n");
  std::string raw = raw_exchange(service.port(), "GET " + numbered_registration(next++) +
                                                     " HTTP/1.0\r\n\r\n");
  EXPECT_NE(raw.find("Content-Type: text/plain"), std::string::npos) << raw;
  EXPECT_NE(raw.find("Retry-After: 1"), std::string::npos) << raw;
}

// Registrations that arrive together share commits, more of them at once
// than there are workers (the workers hand them to the writer and go on):
// each is acknowledged only once its commit is on the disk. Many clients
// register at once with four workers; the moment the last reply is in,
// the responder and its supervisor are killed with SIGKILL. Every
// acknowledged registration is in the store, once, under the id its reply
// gave.
TEST(GroupCommit, EveryAcknowledgedRegistrationOfABurstOutlivesAKill) {
  constexpr int CLIENTS = 48;
  constexpr int EACH = 5;
  ScratchDirectory work;
  RankingService service;
  setenv("ZQ_WORKERS", "4", 1);
  bool started = service.start(work.path() + "/service");
  unsetenv("ZQ_WORKERS");
  ASSERT_TRUE(started);
  std::mutex mutex;
  std::map<int, std::string> replies; // registration number to its reply
  std::vector<std::thread> clients;
  for (int c = 0; c < CLIENTS; c++)
    clients.emplace_back([&, c] {
      for (int k = 0; k < EACH; k++) {
        int n = 1 + c * EACH + k;
        HttpReply r = http10_get(service.port(), numbered_registration(n));
        std::lock_guard<std::mutex> hold(mutex);
        replies[n] = std::to_string(r.status) + " " + r.body;
      }
    });
  for (std::thread &t : clients)
    t.join();
  const int supervisor = atoi(file_text(service.dir() + "/run/zq-rankd.pid").c_str());
  ASSERT_GT(supervisor, 0);
  for (int child : children_of(supervisor))
    kill(child, SIGKILL);
  kill(supervisor, SIGKILL);

  std::map<std::string, std::vector<int64_t>> stored; // stamp to ids
  for (const StoredRegistration &row : stored_registrations(service.store_location()))
    stored[row.registration.stamp].push_back(row.id);
  ASSERT_EQ(replies.size(), (size_t)(CLIENTS * EACH));
  for (const auto &reply : replies) {
    SCOPED_TRACE(reply.first);
    const std::string acknowledged = "200 *zq*00 registered as entry ";
    ASSERT_EQ(reply.second.rfind(acknowledged, 0), 0u) << reply.second;
    char stamp[32];
    snprintf(stamp, sizeof(stamp), "98b0314050900b%05x", reply.first);
    ASSERT_EQ(stored[stamp].size(), 1u);
    EXPECT_EQ(std::to_string(stored[stamp][0]) + "\n",
              reply.second.substr(acknowledged.size()));
  }
  EXPECT_EQ(stored.size(), (size_t)(CLIENTS * EACH));
}

INSTANTIATE_TEST_SUITE_P(Stores, ServiceTest,
                         ::testing::Values(StoreKind::SQLITE, StoreKind::POSTGRES),
                         [](const auto &param_info) {
                           return store_kind_name(param_info.param);
                         });

} // namespace

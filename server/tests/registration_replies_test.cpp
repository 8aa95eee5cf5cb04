// The registration endpoint's reply table against the running service
// (nginx, spawn-fcgi, zq-rankd, SQLite): every reply begins with "*zq*" and
// its two-digit code, and keeps its HTTP status.
#include "block_maker.h"
#include "service_peers.h"

#include "support/test_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string cgi_path(const std::string &query) {
  return "/cgi-bin/rank_zq.cgi?" + query;
}

// Status and body of an HTTP/1.0 request of any method.
HttpReply request(int port, const std::string &method, const std::string &path) {
  std::string raw = raw_exchange(port, method + " " + path + " HTTP/1.0\r\n\r\n");
  HttpReply reply;
  if (raw.rfind("HTTP/1.", 0) == 0 && raw.size() > 12)
    reply.status = std::stoi(raw.substr(9, 3));
  size_t body = raw.find("\r\n\r\n");
  if (body != std::string::npos)
    reply.body = raw.substr(body + 4);
  return reply;
}

TEST(RegistrationReplies, EachOutcomeAnswersInTheMarkerForm) {
  ScratchDirectory work;
  RankingService service;
  ASSERT_TRUE(service.start(work.path() + "/service"));
  BlockFields f;
  f.name = "replies";
  std::string path = cgi_path(registration_query(make_block(f)));
  BlockFields short_name;
  short_name.name = "r";
  const struct {
    const char *what;
    const char *method;
    std::string path;
    const char *admin; // run before the request; null for none
    int status;
    std::string body;
  } rows[] = {
      {"registered", "GET", path, nullptr, 200, "*zq*00 registered as entry 1\n"},
      {"registered again", "GET", path, nullptr, 200,
       "*zq*00 already registered as entry 1\n"},
      {"malformed", "GET", cgi_path(registration_query(make_block(short_name))), nullptr,
       400, "*zq*01 name is 1 bytes, not 2 to 15\n"},
      {"not a GET", "POST", path, nullptr, 405, "*zq*05 only GET is answered\n"},
      {"closed", "GET", path, "close", 503, "*zq*02 registrations are closed\n"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    if (row.admin) {
      ASSERT_EQ(service.admin(row.admin), 0);
    }
    HttpReply reply = request(service.port(), row.method, row.path);
    EXPECT_EQ(reply.status, row.status);
    EXPECT_EQ(reply.body, row.body);
  }
  // Elsewhere a refusal stays a plain line.
  HttpReply other = request(service.port(), "POST", "/score/find?name=x");
  EXPECT_EQ(other.status, 405);
  EXPECT_EQ(other.body, "only GET is answered\n");
}

} // namespace

// Upload replies judged after the exchange: which ones say that the
// registration failed, and the line on standard error that says why. The
// same table runs against the registration sequence in
// tests/ui/upload_reply_sequence_test.cpp.
#include "app/http_get.h"
#include "exchange_fixture.h"
#include "net/failure_line.h"
#include "net/reply_judgement.h"
#include "scripted_peer.h"
#include "support/upload_replies.h"

namespace {

constexpr int32_t UPLOAD_CAPACITY = 1024;

class UploadReply : public ExchangeTest {
protected:
  struct Judged {
    int32_t count;
    bool failed;
    std::string lines;
  };
  // One upload exchange with the peer's reply, judged as the sequence
  // judges it.
  Judged upload(const std::string &reply, const std::string &target = "/up") {
    std::string request =
        launch_options.proxy_mode ? proxy_request(target) : direct_request(target);
    ScriptedPeer peer({{reply}, PeerEnding::close, request.size()});
    ExchangeCall call;
    call.port = peer.port();
    call.target = target;
    call.buffer_size = UPLOAD_CAPACITY;
    // What the acceptance check left in the buffer before the upload.
    call.old_text = "*zq*00\n";
    ExchangeOutcome out = exchange(call);
    peer.request();
    ::testing::internal::CaptureStderr();
    bool failed =
        out.result == 0 || upload_failed(reply_head, call.host.c_str(), call.port);
    std::string lines = out.error_output + ::testing::internal::GetCapturedStderr();
    // Only the port changes from run to run.
    std::string prefix = "zq-register: 127.0.0.1:" + std::to_string(call.port) + ": ";
    for (size_t at; (at = lines.find(prefix)) != std::string::npos;)
      lines.erase(at, prefix.size());
    return {out.result, failed, lines};
  }
};

TEST_F(UploadReply, EachReplyComesToItsOutcomeAndLine) {
  for (const UploadReplyRow &row : upload_reply_rows()) {
    SCOPED_TRACE(row.what);
    Judged judged = upload(row.reply);
    EXPECT_EQ(judged.count, (int32_t)row.reply.size());
    EXPECT_EQ(judged.failed, row.failed);
    EXPECT_EQ(judged.lines, row.line.empty() ? "" : row.line + "\n");
  }
}

// Through a proxy the header is taken off first: a failing status fails in
// the exchange itself, and the body of a good one is judged as a direct
// reply is.
TEST_F(UploadReply, ThroughAProxyTheStatusAndThenTheBodyAreJudged) {
  launch_options.proxy_mode = 1;
  struct Row {
    const char *what;
    std::string reply;
    bool failed;
    std::string line;
  } rows[] = {
      {"502 from the proxy",
       "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/html\r\n\r\n" +
           nginx_page("502 Bad Gateway"),
       true, "status: HTTP/1.1 502 Bad Gateway"},
      {"a refusal in a 200 reply",
       "HTTP/1.1 200 OK\r\nContent-Length: 32\r\n\r\n*zq*02 registrations are closed\n",
       true, "upload: refused: *zq*02 registrations are closed"},
      {"an error page in a 200 reply",
       "HTTP/1.1 200 OK\r\n\r\n" + nginx_page("503 Service Temporarily Unavailable"),
       true, "upload: error page: 503 Service Temporarily Unavailable"},
      {"registered", "HTTP/1.1 200 OK\r\n\r\n*zq*00 registered as entry 3\n", false, ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Judged judged = upload(row.reply, "http://ranking.example/up");
    EXPECT_EQ(judged.failed, row.failed);
    EXPECT_EQ(judged.lines, row.line.empty() ? "" : row.line + "\n");
  }
}

// The judgement alone, for what an exchange cannot easily bring: a reply
// cut short, and bytes that would break the line.
TEST(UploadVerdict, ShortAndOddRepliesAreJudgedByWhatIsThere) {
  struct Row {
    std::string reply;
    UploadVerdict verdict;
    std::string cause;
  } rows[] = {
      {"*zq*0", UPLOAD_ACCEPTED, ""},
      {"*zq*01", UPLOAD_REFUSED, "refused: *zq*01"},
      {"*zq*01 name\x01\x82\xa0 bad\r\nsecond line", UPLOAD_REFUSED,
       "refused: *zq*01 name??? bad"},
      {"HTTP/1.1 404", UPLOAD_FAILING_STATUS, "status: HTTP/1.1 404"},
      {"HTTP/1.1 600 Odd\r\n\r\n", UPLOAD_ACCEPTED, ""},
      {"HTTP/2 503\r\n\r\n", UPLOAD_ACCEPTED, ""},
      {"  <HTML><HEAD><TITLE>\n 503 Service Unavailable </TITLE>", UPLOAD_ERROR_PAGE,
       "error page: 503 Service Unavailable"},
      {"<html><title>5030 things</title>", UPLOAD_ACCEPTED, ""},
      {"<html><title>50", UPLOAD_ACCEPTED, ""},
      {"text, then <title>500 x</title>", UPLOAD_ACCEPTED, ""},
      {"HTTP/1.1x404 Not Found\r\n\r\nbody", UPLOAD_ACCEPTED, ""},
      {"<title>404 Not Found.</title>", UPLOAD_ERROR_PAGE, "error page: 404 Not Found."},
      {"<title>Error 404</title>", UPLOAD_ACCEPTED, ""},
      {"<title>502</title>", UPLOAD_ACCEPTED, ""},
      {"<title>502 -</title>", UPLOAD_ACCEPTED, ""},
      {"<title>502.3 - Bad Gateway</title>", UPLOAD_ERROR_PAGE,
       "error page: 502.3 - Bad Gateway"},
      {"<title>bad gateway</title>", UPLOAD_ERROR_PAGE, "error page: bad gateway"},
      {"<title>Bad Gateways</title>", UPLOAD_ACCEPTED, ""},
      {"<title>200 OK</title>", UPLOAD_ACCEPTED, ""},
      {"<title>HTTP Status 404</title>", UPLOAD_ERROR_PAGE,
       "error page: HTTP Status 404"},
      {"<title>HTTP Status 200 - OK</title>", UPLOAD_ACCEPTED, ""},
      {"<title>Error response</title><p>Error code: 200</p>", UPLOAD_ACCEPTED, ""},
      {"<title>Error response</title><p>Error code: 404</p>", UPLOAD_ERROR_PAGE,
       "error page: Error response"},
      {"\xEF\xBB\xBF  <title>Not Found</title>", UPLOAD_ERROR_PAGE,
       "error page: Not Found"},
      {"\xEF\xBB<title>Not Found</title>", UPLOAD_ACCEPTED, ""},
      {page_with_long_head(7000, "Gateway Timeout"), UPLOAD_ERROR_PAGE,
       "error page: Gateway Timeout"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.reply);
    char cause[FAILURE_CAUSE_SIZE] = "";
    EXPECT_EQ(judge_upload_reply(row.reply.data(), (int32_t)row.reply.size(), cause),
              row.verdict);
    if (row.verdict != UPLOAD_ACCEPTED) {
      EXPECT_EQ(std::string(cause), row.cause);
    }
  }
}

// The target guard writes its line like every other failure, and nothing
// goes out.
TEST_F(UploadReply, TargetTooLongForTheExchangeBufferIsRefusedWithItsLine) {
  ScriptedPeer peer({{"never sent"}, PeerEnding::close, 0});
  ExchangeCall call;
  call.port = peer.port();
  call.target = std::string(MAX_TARGET_LENGTH + 1, 't');
  ExchangeOutcome out = exchange(call);
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.error_output, "zq-register: 127.0.0.1:" + std::to_string(call.port) +
                                  ": request: the target is longer than 8430 bytes\n");
  EXPECT_EQ(out.log, PREVIOUS_LOG);
  EXPECT_TRUE(out.released) << out.release_problem;
  EXPECT_FALSE(peer.connected() && !peer.request().empty());

  call.target = std::string(MAX_TARGET_LENGTH, 't');
  ScriptedPeer longest({{"ok"}, PeerEnding::close, direct_request(call.target).size()});
  call.port = longest.port();
  EXPECT_EQ(exchange(call).result, 2) << "the longest target goes out";
}

} // namespace

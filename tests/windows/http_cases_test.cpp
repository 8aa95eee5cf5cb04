// The HTTP case files (tests/net/http_cases), the same that the Linux
// runner reads, run through the program's http_get on the Windows layer
// and the real Winsock, under Wine: the request bytes, the result, the
// buffer, the log and the failure line of each case, and how the sequence
// judges it; and the upload reply table (tests/support/upload_replies.h).
#include "case_peer.h"
#include "exchange_rows.h"
#include "polling_select.h"

#include "app/http_get.h"
#include "app/launch_options.h"
#include "net/reply_judgement.h"
#include "platform.h"
#include "support/build_paths.h"
#include "support/http_cases.h"
#include "support/saved_settings.h"
#include "support/test_files.h"
#include "support/upload_replies.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const char HOST[] = "127.0.0.1";
// Whether the program runs under Wine, whose closesocket does not reset a
// connection whose linger time is 0 (the socket stays open in Wine's
// server), so that a case's reset reaches the client as a close. A reset
// by a peer in the peer process (peer_process.h) was seen to reach a client
// under 32-bit Wine as a close too.
bool under_wine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class HttpCases : public ::testing::Test {
protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    // The case peer paces its chunks by what the client has taken.
    reset_winsock_calls();
    winsock_calls.recv = counting_recv;
    if (under_qemu())
      winsock_calls.select = polling_select;
  }
  void TearDown() override {
    reset_winsock_calls();
    WSACleanup();
  }

  void run_cases(const std::string &folder) {
    for (const HttpCase &c : http_cases_in(std::string(HTTP_CASES_DIR) + "/" + folder)) {
      SCOPED_TRACE(c.file + ": " + c.name);
      if (c.resets && under_wine()) {
        printf("[ passed over ] %s: Wine cannot reset a connection\n", c.file.c_str());
        continue;
      }
      ScratchDirectory scratch;
      std::ofstream(EXCHANGE_LOG_NAME, std::ios::binary) << PREVIOUS_LOG;
      launch_options.proxy_mode = c.proxy_mode ? 1 : 0;
      launch_options.log_exchange = 1;
      socket_timeouts.recv_ms = c.stays_silent ? SILENCE_MS : REPLY_MS;

      std::vector<char> buffer(c.null_buffer ? 1 : (size_t)c.buffer_size, (char)0xA5);
      memcpy(buffer.data(), c.old_text.c_str(), c.old_text.size() + 1);
      const std::vector<char> before = buffer;
      CasePeer peer(c.chunks, c.stays_silent, c.request.size(), c.resets);
      ASSERT_NE(peer.port(), 0) << "no loopback peer";

      ::testing::internal::CaptureStderr();
      int32_t result =
          http_get_within_bound(peer, c.null_buffer ? nullptr : buffer.data(),
                                c.buffer_size, HOST, peer.port(), TARGET, c.file);
      const std::string error_output = ::testing::internal::GetCapturedStderr();

      expect_case_outcome(c, peer.request(), result, buffer, before,
                          whole_file(EXCHANGE_LOG_NAME));
      expect_case_stderr(c, HOST, peer.port(), error_output);
      expect_case_judgement(c, HOST, peer.port(), result, buffer, error_output);
    }
  }

private:
  SavedSettings saved_;
};

TEST_F(HttpCases, DirectCasesOnRealWinsock) {
  run_cases("direct");
}

TEST_F(HttpCases, ProxyCasesOnRealWinsock) {
  run_cases("proxy");
}

// Each upload reply of the shared table, direct, judged as the sequence
// judges an upload: the outcome and the failure line.
TEST_F(HttpCases, UploadRepliesOnRealWinsock) {
  constexpr int32_t UPLOAD_CAPACITY = 1024;
  const std::string request = std::string("GET ") + TARGET + "\r\n";
  for (const UploadReplyRow &row : upload_reply_rows()) {
    SCOPED_TRACE(row.what);
    ScratchDirectory scratch;
    launch_options.proxy_mode = 0;
    launch_options.log_exchange = 0;
    socket_timeouts.recv_ms = REPLY_MS;
    std::vector<char> buffer(UPLOAD_CAPACITY, '\0');
    CasePeer peer({row.reply}, false, request.size());
    ASSERT_NE(peer.port(), 0) << "no loopback peer";
    ::testing::internal::CaptureStderr();
    int32_t result = http_get_within_bound(peer, buffer.data(), UPLOAD_CAPACITY, HOST,
                                           peer.port(), TARGET, row.what);
    bool failed = result == 0 || upload_failed(reply_head, HOST, peer.port());
    std::string lines = ::testing::internal::GetCapturedStderr();
    const std::string prefix =
        std::string("zq-register: ") + HOST + ":" + std::to_string(peer.port()) + ": ";
    for (size_t at; (at = lines.find(prefix)) != std::string::npos;)
      lines.erase(at, prefix.size());
    EXPECT_EQ(peer.request(), request);
    EXPECT_EQ(result, (int32_t)row.reply.size());
    EXPECT_EQ(failed, row.failed);
    EXPECT_EQ(lines, row.line.empty() ? "" : row.line + "\n");
  }
}

} // namespace

// The upload reply table (tests/support/upload_replies.h) run through the
// registration sequence on the headless renderer: a reply that says the
// registration failed leaves the dialog in its input mode with text 1122,
// sent_flag 0 and both buttons usable, and the next press starts over; any
// other reply finishes the registration. A check that is refused says so
// on standard error.
#include "app/dialog.h"
#include "app/launch_options.h"
#include "app/registration.h"
#include "codepage.h"
#include "dialog_fixture.h"
#include "dialog_manager.h"
#include "files/identity.h"
#include "headless_renderer.h"
#include "loopback_peer.h"
#include "res/resource_ids.h"
#include "support/program_state.h"
#include "support/test_files.h"
#include "support/upload_replies.h"
#include "win32_dialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr const char CHECK_OPEN[] = "*zq*00\n";

class UploadReplySequence : public HeadlessDialogTest {
protected:
  // Opens the dialog, types a name, presses send against a peer with
  // replies; what went to standard error.
  std::string register_against(std::vector<std::string> replies) {
    serve(std::move(replies));
    if (!dialog) {
      open();
      renderer.click_into(IDC_NAME_EDIT);
      renderer.type("テスト");
    }
    ::testing::internal::CaptureStderr();
    renderer.press(IDOK);
    return without_prefix(::testing::internal::GetCapturedStderr());
  }
  std::string status() const { return cp932_to_utf8(dialog->find(IDC_STATUS)->text); }
  std::string without_prefix(std::string lines) const {
    std::string prefix = "zq-register: 127.0.0.1:" + std::to_string(peer->port()) + ": ";
    for (size_t at; (at = lines.find(prefix)) != std::string::npos;)
      lines.erase(at, prefix.size());
    return lines;
  }
};

TEST_F(UploadReplySequence, EachReplyEndsTheRegistrationAsItSays) {
  for (const UploadReplyRow &row : upload_reply_rows()) {
    SCOPED_TRACE(row.what);
    SetUp();
    write_file("zq.sav", good_record_file());
    std::string lines = register_against({CHECK_OPEN, row.reply});
    EXPECT_EQ(peer->requests().size(), 2u);
    EXPECT_EQ(lines, row.line.empty() ? "" : row.line + "\n");
    EXPECT_EQ(busy_count, 0);
    if (row.failed) {
      EXPECT_EQ(status(), find_string_table_text(IDS_FAILED));
      EXPECT_EQ(dialog_mode, MODE_INPUT);
      EXPECT_EQ(sent_flag, 0);
      EXPECT_TRUE(dialog->find(IDOK)->enabled);
      EXPECT_TRUE(dialog->find(IDCANCEL)->enabled);
      // The next press starts over, check first, and can succeed.
      lines = register_against({CHECK_OPEN, "*zq*00 registered as entry 1\n"});
      EXPECT_EQ(peer->requests().size(), 2u);
      EXPECT_EQ(lines, "");
    }
    EXPECT_EQ(status(), find_string_table_text(IDS_DONE));
    EXPECT_EQ(dialog_mode, MODE_FINISHED);
    EXPECT_EQ(sent_flag, 1);
    end_row();
  }
}

// A check reply without the marker is a refusal, told apart from a network
// failure on standard error by the reply's first bytes.
TEST_F(UploadReplySequence, RefusedCheckSaysWhyOnStandardError) {
  struct Row {
    const char *what;
    std::string reply;
    std::string line;
  } rows[] = {
      {"the reference service, closed", "closed\n", "check: refused: closed\n"},
      {"the marker alone", "*zq*00", "check: refused: *zq*00\n"},
      {"a refusal in the marker's form", "*zq*02 registrations are closed\n",
       "check: refused: *zq*02 registrations are closed\n"},
      {"an error page", nginx_page("502 Bad Gateway"),
       "check: error page: 502 Bad Gateway\n"},
      {"no reply", "", "receive: the connection closed with no reply\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    SetUp();
    EXPECT_EQ(register_against({row.reply}), row.line);
    EXPECT_EQ(status(), find_string_table_text(IDS_FAILED));
    EXPECT_EQ(dialog_mode, MODE_INPUT);
    close_dialog();
  }
}

} // namespace

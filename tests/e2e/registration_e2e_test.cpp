// Whole registrations of the Linux program: the real zq-register binary,
// started in a game folder on a virtual X server with Qt's X11 platform,
// against nginx with fcgiwrap and, in proxy mode, tinyproxy and squid. The
// fixture and the checks are whole_run.h's.
#include "whole_run.h"

#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

// The binary itself, drawing through X11 (not offscreen).
class LinuxRun : public WholeRun {
protected:
  ProgramStart program_start(const std::string &runtime) const override {
    return {{PROGRAM_PATH}, {"QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + runtime}};
  }
};

// ---------------------------------------------------------------------------
class RecordsSent : public LinuxRun, public ::testing::WithParamInterface<SentRow> {};

TEST_P(RecordsSent, OneQueryThenEnterEndsTheProgram) {
  registers_then_enter_ends(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RecordsSent,
    ::testing::ValuesIn(sent_rows({SentRow{
        .label = "DirectOnPortOption", .arguments = {"-p8080"}, .player = TYPED}})),
    RowLabel());

// ---------------------------------------------------------------------------

class NothingToSend : public LinuxRun,
                      public ::testing::WithParamInterface<NothingRow> {};

TEST_P(NothingToSend, CheckOnlyThenEnterEndsTheProgram) {
  checks_only_then_enter_ends(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NothingToSend,
    ::testing::Values(NothingRow{.label = "NoRecordFile",
                                 .player = {.records = RECORDS_NONE,
                                            .stored_name = nullptr,
                                            .stored_comment = nullptr,
                                            .typed_name = "norecords"}},
                      NothingRow{.label = "DamagedRecordFile",
                                 .player = {.records = RECORDS_BAD_MAGIC,
                                            .stored_name = nullptr,
                                            .stored_comment = nullptr,
                                            .typed_name = "badmagic"}},
                      NothingRow{.label = "NoRecordFileThroughTinyproxy",
                                 .arguments = {PROXY_HOST, TINYPROXY},
                                 .proxies = true,
                                 .player = {.records = RECORDS_NONE,
                                            .stored_name = JAPANESE_NAME,
                                            .stored_comment = JAPANESE_COMMENT,
                                            .typed_name = nullptr}}),
    RowLabel());

// ---------------------------------------------------------------------------

class ExchangeFails : public LinuxRun,
                      public ::testing::WithParamInterface<FailureRow> {};

TEST_P(ExchangeFails, IdentityKeptAndDialogBackInInput) {
  keeps_identity_and_returns_to_input(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ExchangeFails,
    ::testing::Values(
        FailureRow{.label = "NoMarkerFile",
                   .failure = FAILED_CHECK,
                   .setup = {.marker = nullptr}},
        FailureRow{.label = "WrongMarker",
                   .failure = FAILED_CHECK,
                   .setup = {.marker = "*zq*01\r\n"}},
        FailureRow{.label = "MarkerWithoutAnotherByte",
                   .failure = FAILED_CHECK,
                   .setup = {.marker = "*zq*00"}},
        FailureRow{.label = "NothingListens",
                   .failure = FAILED_CHECK,
                   .setup = {.marker = GOOD_MARKER},
                   .arguments = {"-p" + std::to_string(RankingServer::CLOSED_PORT)},
                   .attempts_seen = false},
        FailureRow{.label = "NoMarkerFileThroughSquid",
                   .failure = FAILED_CHECK,
                   .setup = {.marker = nullptr, .proxies = true},
                   .arguments = {PROXY_HOST, SQUID}},
        FailureRow{.label = "UploadClosedWithoutAByte",
                   .failure = FAILED_UPLOAD,
                   .setup = {.marker = GOOD_MARKER, .cgi_answers = false}},
        FailureRow{
            .label = "UploadBodyEmptyThroughTinyproxy",
            .failure = FAILED_UPLOAD,
            .setup = {.marker = GOOD_MARKER, .cgi_answers = false, .proxies = true},
            .arguments = {PROXY_HOST, TINYPROXY}},
        UPLOAD_REFUSED_CLOSED, UPLOAD_RESPONDER_STOPPED, CHECK_REFUSED_CLOSED),
    RowLabel());

// ---------------------------------------------------------------------------

TEST_F(LinuxRun, DialogRepaintsWhileAReplyTrickles) {
  repaints_while_a_reply_trickles();
}

// ---------------------------------------------------------------------------
// The toolkit's own options are tokens like any other on the program's
// command line: ignored. The dialog shows on the session's display under its
// own title, and Escape ends the program with 0.

struct ToolkitRow {
  const char *label;
  std::vector<std::string> arguments;
};

// Stands in a row for a display that no X server on this machine has.
const char *const UNUSED_DISPLAY = "@unused-display";

// ":N" for the lowest N from 90 on for which no X server has its socket or
// lock file here, so that the row never names a display that exists.
std::string unused_x_display() {
  for (int number = 90; number < 1000; ++number) {
    std::string n = std::to_string(number);
    if (access(("/tmp/.X11-unix/X" + n).c_str(), F_OK) != 0 &&
        access(("/tmp/.X" + n + "-lock").c_str(), F_OK) != 0)
      return ":" + n;
  }
  ADD_FAILURE() << "no unused X display number below 1000";
  return ":999";
}

// Rows are named by their labels in test listings and messages.
void PrintTo(const ToolkitRow &row, std::ostream *out) {
  *out << row.label;
}

class ToolkitOptions : public LinuxRun,
                       public ::testing::WithParamInterface<ToolkitRow> {};

TEST_P(ToolkitOptions, AreIgnoredLikeAnyOtherToken) {
  std::vector<std::string> arguments = GetParam().arguments;
  for (std::string &argument : arguments)
    if (argument == UNUSED_DISPLAY)
      argument = unused_x_display();
  ASSERT_NO_FATAL_FAILURE(start_program(arguments));
  expect_still_running("with the toolkit's options on its command line");
  expect_ended_by("Escape");
  EXPECT_FALSE(file_exists("zqhi.sav"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ToolkitOptions,
    ::testing::Values(
        // A display that does not exist, and a platform without windows.
        ToolkitRow{"Display", {"-display", UNUSED_DISPLAY}},
        ToolkitRow{"Platform", {"-platform", "offscreen"}},
        ToolkitRow{"TitleStyleAndDirection",
                   {"-qwindowtitle", "Other", "-style", "windows", "-reverse",
                    "-geometry", "10x10+0+0"}}),
    RowLabel());

} // namespace

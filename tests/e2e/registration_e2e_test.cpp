// Whole registrations of the Linux program: the real zq-register binary,
// started in a game folder on a virtual X server with Qt's X11 platform,
// against nginx with fcgiwrap and, in proxy mode, tinyproxy and squid. The
// fixture and the checks are whole_run.h's.
#include "whole_run.h"

#include <gtest/gtest.h>

#ifndef ZQ_PROGRAM
#error "ZQ_PROGRAM must name the program binary"
#endif

namespace {

// The binary itself, drawing through X11 (not offscreen).
class LinuxRun : public WholeRun {
protected:
  ProgramStart program_start(const std::string &runtime) const override {
    return {{ZQ_PROGRAM}, {"QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + runtime}};
  }
};

// ---------------------------------------------------------------------------
class RecordsSent : public LinuxRun, public ::testing::WithParamInterface<SentRow> {};

TEST_P(RecordsSent, OneQueryThenEnterEndsTheProgram) {
  registers_then_enter_ends(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RecordsSent,
    ::testing::Values(
        SentRow{"DirectToRankingHostOnPort80", {}, false, TYPED, false, false},
        SentRow{"DirectOnPortOption", {"-p8080"}, false, TYPED, false, false},
        SentRow{"ThroughTinyproxy", {PROXY_HOST, TINYPROXY}, true, TYPED, false, false},
        SentRow{"ThroughSquid", {PROXY_HOST, SQUID}, true, TYPED, false, false},
        SentRow{"StoredJapaneseName", {}, false, STORED_JAPANESE, false, false},
        SentRow{"PastedJapaneseName", {}, false, PASTED_JAPANESE_NAME, false, false},
        SentRow{"StoredJapaneseNewComment",
                {},
                false,
                STORED_JAPANESE_NEW_COMMENT,
                false,
                false},
        SentRow{"LogDirect", {"-l"}, false, TYPED, true, false},
        SentRow{"LogThroughSquid",
                {"-l", PROXY_HOST, SQUID},
                true,
                STORED_JAPANESE,
                true,
                true}),
    [](const ::testing::TestParamInfo<SentRow> &info) { return info.param.label; });

// ---------------------------------------------------------------------------

class NothingToSend : public LinuxRun,
                      public ::testing::WithParamInterface<NothingRow> {};

TEST_P(NothingToSend, CheckOnlyThenEnterEndsTheProgram) {
  checks_only_then_enter_ends(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NothingToSend,
    ::testing::Values(
        NothingRow{
            "NoRecordFile", {}, false, {RECORDS_NONE, nullptr, nullptr, "norecords"}},
        NothingRow{"DamagedRecordFile",
                   {},
                   false,
                   {RECORDS_BAD_MAGIC, nullptr, nullptr, "badmagic"}},
        NothingRow{"NoRecordFileThroughTinyproxy",
                   {PROXY_HOST, TINYPROXY},
                   true,
                   {RECORDS_NONE, JAPANESE_NAME, JAPANESE_COMMENT, nullptr}}),
    [](const ::testing::TestParamInfo<NothingRow> &info) { return info.param.label; });

// ---------------------------------------------------------------------------

class ExchangeFails : public LinuxRun,
                      public ::testing::WithParamInterface<FailureRow> {};

TEST_P(ExchangeFails, IdentityKeptAndDialogBackInInput) {
  keeps_identity_and_returns_to_input(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ExchangeFails,
    ::testing::Values(
        FailureRow{"NoMarkerFile", FAILED_CHECK, {nullptr, true, false}, {}, true},
        FailureRow{"WrongMarker", FAILED_CHECK, {"*zq*01\r\n", true, false}, {}, true},
        FailureRow{
            "MarkerWithoutAnotherByte", FAILED_CHECK, {"*zq*00", true, false}, {}, true},
        FailureRow{"NothingListens",
                   FAILED_CHECK,
                   {GOOD_MARKER, true, false},
                   {"-p" + std::to_string(RankingServer::CLOSED_PORT)},
                   false},
        FailureRow{"NoMarkerFileThroughSquid",
                   FAILED_CHECK,
                   {nullptr, true, true},
                   {PROXY_HOST, SQUID},
                   true},
        FailureRow{"UploadClosedWithoutAByte",
                   FAILED_UPLOAD,
                   {GOOD_MARKER, false, false},
                   {},
                   true},
        FailureRow{"UploadBodyEmptyThroughTinyproxy",
                   FAILED_UPLOAD,
                   {GOOD_MARKER, false, true},
                   {PROXY_HOST, TINYPROXY},
                   true},
        UPLOAD_REFUSED_CLOSED, UPLOAD_RESPONDER_STOPPED, CHECK_REFUSED_CLOSED),
    [](const ::testing::TestParamInfo<FailureRow> &info) { return info.param.label; });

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

// Rows are named by their labels in test listings and messages.
void PrintTo(const ToolkitRow &row, std::ostream *out) {
  *out << row.label;
}

class ToolkitOptions : public LinuxRun,
                       public ::testing::WithParamInterface<ToolkitRow> {};

TEST_P(ToolkitOptions, AreIgnoredLikeAnyOtherToken) {
  ASSERT_NO_FATAL_FAILURE(start_program(GetParam().arguments));
  expect_still_running("with the toolkit's options on its command line");
  expect_ended_by("Escape");
  EXPECT_FALSE(file_exists("zqhi.sav"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ToolkitOptions,
    ::testing::Values(
        // A display that does not exist, and a platform without windows.
        ToolkitRow{"Display", {"-display", ":987"}},
        ToolkitRow{"Platform", {"-platform", "offscreen"}},
        ToolkitRow{"TitleStyleAndDirection",
                   {"-qwindowtitle", "Other", "-style", "windows", "-reverse",
                    "-geometry", "10x10+0+0"}}),
    [](const ::testing::TestParamInfo<ToolkitRow> &info) { return info.param.label; });

} // namespace

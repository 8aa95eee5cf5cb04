// Whole registrations of the Windows program (x86-64) under Wine: the same
// fixture, checks and peers as the Linux program's (whole_run.h), with the
// program started through scripts/wine-run.sh in a Wine prefix that a setup
// test made beforehand.
//
// Every row runs in a Japanese and in an English Unix locale, which give
// Wine the ANSI code pages 932 and 1252. The program converts at its edge
// with code page 932 whatever the system's, so each row expects the very
// same bytes in both: in zqhi.sav, in the query at the CGI and in log.html.
#include "whole_run.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

#ifndef ZQ_WINDOWS_PROGRAM
#error "ZQ_WINDOWS_PROGRAM must name the Windows program (x86-64)"
#endif
#ifndef ZQ_WINE_RUN
#error "ZQ_WINE_RUN must name scripts/wine-run.sh"
#endif
#ifndef ZQ_WINE_PREFIX
#error "ZQ_WINE_PREFIX must name the tests' Wine prefix"
#endif

namespace {

constexpr const char WINESERVER[] = "/usr/lib/wine/wineserver";

struct WineLocale {
  const char *label;
  const char *lc_all;
};

const WineLocale JAPANESE = {"Japanese", "ja_JP.UTF-8"};
const WineLocale ENGLISH = {"English", "en_US.UTF-8"};

void PrintTo(const WineLocale &locale, std::ostream *out) {
  *out << locale.lc_all;
}

// The program under wine64, in the shared prefix and the given locale.
// The prefix's wineserver is ended after each run (under a second), so
// that the next test, in a PID namespace of its own, starts a server of its
// own rather than meeting one whose namespace is still being torn down. (A
// copy of the prepared prefix for each test would cost some 700 MB and 3.5
// seconds a test.)
class WineRun : public WholeRun {
protected:
  ProgramStart program_start(const std::string &) const override {
    return {{ZQ_WINE_RUN, ZQ_WINDOWS_PROGRAM},
            {std::string("LC_ALL=") + locale_, "ZQ_WINEPREFIX=" ZQ_WINE_PREFIX}};
  }
  void after_program() override {
    run_tool({WINESERVER, "-k"}, {"WINEPREFIX=" ZQ_WINE_PREFIX});
  }

  const char *locale_ = nullptr;
};

template <typename Row> using LocaleAndRow = std::tuple<WineLocale, Row>;

// "<row>_<locale>", for test listings.
template <typename Row>
std::string row_name(const ::testing::TestParamInfo<LocaleAndRow<Row>> &info) {
  return std::string(std::get<1>(info.param).label) + "_" + std::get<0>(info.param).label;
}

// ---------------------------------------------------------------------------

class RecordsSent : public WineRun,
                    public ::testing::WithParamInterface<LocaleAndRow<SentRow>> {};

TEST_P(RecordsSent, OneQueryThenEnterEndsTheProgram) {
  locale_ = std::get<0>(GetParam()).lc_all;
  registers_then_enter_ends(std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RecordsSent,
    ::testing::Combine(
        ::testing::Values(JAPANESE, ENGLISH),
        ::testing::Values(
            SentRow{.label = "DirectToRankingHostOnPort80", .player = TYPED},
            SentRow{.label = "ThroughTinyproxy",
                    .arguments = {PROXY_HOST, TINYPROXY},
                    .proxies = true,
                    .player = TYPED},
            SentRow{.label = "ThroughSquid",
                    .arguments = {PROXY_HOST, SQUID},
                    .proxies = true,
                    .player = TYPED},
            SentRow{
                .label = "LogDirect", .arguments = {"-l"}, .player = TYPED, .log = true},
            SentRow{.label = "PastedJapaneseName", .player = PASTED_JAPANESE_NAME},
            SentRow{.label = "StoredJapaneseName", .player = STORED_JAPANESE},
            SentRow{.label = "LogThroughSquid",
                    .arguments = {"-l", PROXY_HOST, SQUID},
                    .proxies = true,
                    .player = TYPED,
                    .log = true,
                    .proxy_form = true},
            SentRow{.label = "StoredJapaneseNewComment",
                    .player = STORED_JAPANESE_NEW_COMMENT})),
    row_name<SentRow>);

// ---------------------------------------------------------------------------

class ExchangeFails : public WineRun,
                      public ::testing::WithParamInterface<LocaleAndRow<FailureRow>> {};

TEST_P(ExchangeFails, IdentityKeptAndDialogBackInInput) {
  locale_ = std::get<0>(GetParam()).lc_all;
  keeps_identity_and_returns_to_input(std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ExchangeFails,
    ::testing::Combine(::testing::Values(JAPANESE, ENGLISH),
                       ::testing::Values(FailureRow{.label = "NoMarkerFile",
                                                    .failure = FAILED_CHECK,
                                                    .setup = {.marker = nullptr}},
                                         UPLOAD_REFUSED_CLOSED,
                                         UPLOAD_RESPONDER_STOPPED)),
    row_name<FailureRow>);

} // namespace

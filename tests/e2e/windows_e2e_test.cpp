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

#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <tuple>

namespace {

constexpr const char WINESERVER[] = "/usr/lib/wine/wineserver";

struct WineLocale {
  const char *label;
  const char *lc_all;
};

const WineLocale JAPANESE = {"Japanese", "ja_JP.UTF-8"};
const WineLocale ENGLISH = {"English", "en_US.UTF-8"};
// ANSI code page 936.
const WineLocale CHINESE = {"Chinese", "zh_CN.UTF-8"};

void PrintTo(const WineLocale &locale, std::ostream *out) {
  *out << locale.lc_all;
}

// The prefix of this row's lane. The rows are shared out between two
// prepared prefixes (ctest names the second in ZQ_E2E_WINE_PREFIX), each
// serving one row at a time, so that two rows can run at once.
std::string wine_prefix() {
  const char *lane = std::getenv("ZQ_E2E_WINE_PREFIX");
  return lane != nullptr && *lane != '\0' ? lane : WINE_PREFIX;
}

// The program under wine64, in its lane's prefix and the given locale.
// The prefix's wineserver is ended after each run (under a second), so
// that the next test, in a PID namespace of its own, starts a server of its
// own rather than meeting one whose namespace is still being torn down. (A
// copy of the prepared prefix for each test would cost some 700 MB and 3.5
// seconds a test.)
class WineRun : public WholeRun {
protected:
  ProgramStart program_start(const std::string &) const override {
    return {{WINE_RUN, PROGRAM_PATH},
            {std::string("LC_ALL=") + locale_, "ZQ_WINEPREFIX=" + wine_prefix()}};
  }
  // Beside a busy machine, a program of a new Wine session was seen to
  // end with 0 and no word before its window showed, twice in some
  // hundreds of rows: its session failed it, and nothing was sent.
  bool start_again_after_an_early_end() const override { return true; }
  void after_program() override {
    // -k only asks the server to end: -w waits until it has, so that the
    // next test's program cannot meet a server that is going away (seen
    // once as a program that ended with 0 before its window showed).
    run_tool({WINESERVER, "-k"}, {"WINEPREFIX=" + wine_prefix()});
    run_tool({WINESERVER, "-w"}, {"WINEPREFIX=" + wine_prefix()});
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

INSTANTIATE_TEST_SUITE_P(Rows, RecordsSent,
                         ::testing::Combine(::testing::Values(JAPANESE, ENGLISH),
                                            ::testing::ValuesIn(sent_rows())),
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

// ---------------------------------------------------------------------------

class WineRepaint : public WineRun, public ::testing::WithParamInterface<WineLocale> {};

TEST_P(WineRepaint, DialogRepaintsWhileAReplyTrickles) {
  locale_ = GetParam().lc_all;
  repaints_while_a_reply_trickles();
}

INSTANTIATE_TEST_SUITE_P(Locales, WineRepaint, ::testing::Values(JAPANESE), RowLabel());

// ---------------------------------------------------------------------------
// Every way a paste reaches the name edit leaves the same bytes in zqhi.sav
// (those the Linux program stores for the same paste, and those typing the
// text would leave): characters that code page 932 cannot hold are
// skipped, a character past the limit is left out as its key would be, and
// control characters are dropped, in a Japanese and in a Chinese locale.
// Nothing listens on the ranking host, so the send key saves the identity
// and the check fails.

struct PasteRow {
  const char *label;
  std::vector<std::string> keys;
  std::string pasted; // UTF-8
  std::string stored; // the name field of zqhi.sav, code page 932
};

void PrintTo(const PasteRow &row, std::ostream *out) {
  *out << row.label;
}

std::vector<PasteRow> paste_rows() {
  const struct {
    const char *label;
    std::vector<std::string> keys;
  } ways[] = {{"CtrlV", {"ctrl+v"}},
              {"ShiftInsert", {"shift+Insert"}},
              {"ContextMenu", {"shift+F10", "p"}}};
  const struct {
    const char *label;
    const char *pasted;
    const char *stored;
  } texts[] = {
      // "한国語ab한c": "国語abc".
      {"Hangul",
       "\xed\x95\x9c\xe5\x9b\xbd\xe8\xaa\x9e"
       "ab\xed\x95\x9c"
       "c",
       "\x8d\x91\x8c\xea"
       "abc"},
      // 16 kanji: the 16 bytes of 8 fit the edit, 15 are read (7 kanji).
      {"SixteenKanji",
       "\xe5\xb1\xb1\xe5\xb1\xb1\xe5\xb1\xb1\xe5\xb1\xb1\xe5\xb1\xb1\xe5\xb1"
       "\xb1\xe5\xb1\xb1\xe5\xb1\xb1\xe5\xb1\xb1\xe5\xb1\xb1\xe5\xb1\xb1\xe5"
       "\xb1\xb1\xe5\xb1\xb1\xe5\xb1\xb1\xe5\xb1\xb1\xe5\xb1\xb1",
       "\x8e\x52\x8e\x52\x8e\x52\x8e\x52\x8e\x52\x8e\x52\x8e\x52"},
      {"ControlCharacters",
       "a\tb\x1b"
       "c\x01"
       "d\x7f"
       "e",
       "abcde"},
      // "ABCDEFGH～IJKLM": 15 bytes, all kept.
      {"FullwidthTilde", "ABCDEFGH\xef\xbd\x9eIJKLM", "ABCDEFGH\x81\x60IJKLM"},
      // "ABCDEFGHIJKLMN山P": "山" does not fit, "P" does.
      {"SingleByteAfterADoubleByte", "ABCDEFGHIJKLMN\xe5\xb1\xb1P", "ABCDEFGHIJKLMNP"},
      // "C:¥zq\": the yen sign is not a backslash.
      {"YenSign", "C:\xc2\xa5zq\\", "C:zq\\"},
  };
  std::vector<PasteRow> rows;
  static std::vector<std::string> labels;
  for (const auto &way : ways)
    for (const auto &text : texts) {
      labels.push_back(std::string(way.label) + "_" + text.label);
      rows.push_back({nullptr, way.keys, text.pasted, text.stored});
    }
  for (size_t i = 0; i < rows.size(); i++)
    rows[i].label = labels[i].c_str();
  return rows;
}

class PastePaths : public WineRun,
                   public ::testing::WithParamInterface<LocaleAndRow<PasteRow>> {};

TEST_P(PastePaths, LeaveTheSameBytesInTheIdentityFile) {
  locale_ = std::get<0>(GetParam()).lc_all;
  const PasteRow &row = std::get<1>(GetParam());
  ASSERT_NO_FATAL_FAILURE(
      start_program({"-p" + std::to_string(RankingServer::CLOSED_PORT)}));
  ASSERT_TRUE(display_->paste_text(window_, row.pasted, row.keys));
  ASSERT_TRUE(press_until(
      "Return",
      [] { return file_exists("zqhi.sav") && read_file("zqhi.sav").size() == 512; }))
      << "the send key saved no identity; the program said:\n"
      << output();
  Bytes saved = read_file("zqhi.sav");
  EXPECT_EQ(std::string((const char *)saved.data()), row.stored);
  expect_ended_by("Escape");
}

INSTANTIATE_TEST_SUITE_P(Rows, PastePaths,
                         ::testing::Combine(::testing::Values(JAPANESE, CHINESE),
                                            ::testing::ValuesIn(paste_rows())),
                         row_name<PasteRow>);

} // namespace

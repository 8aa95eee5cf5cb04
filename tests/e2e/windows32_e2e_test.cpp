// Whole registrations of the 32-bit Windows program under 32-bit Wine, run
// by qemu-i386 (scripts/wine32-run.sh): the same fixture, checks and peers
// as the other builds' rows (whole_run.h).
//
// All rows run in one network namespace (windows32_rows.sh), which starts
// the prefix's wineserver and Wine's services once, before them: under qemu
// that start costs about a minute, a run of the program against a running
// server some seconds. Each row still has its own display, peers and game
// folder.
//
// Under qemu, a name look-up was seen to fail (in a Japanese locale) or to
// crash the program (signal 11, in an English one), so its build names the
// ranking host by its address (ZQ_RANKING_HOST=127.0.0.1), and the proxies
// are given as -h127.0.0.1 as in the other builds' rows.
#include "whole_run.h"

#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The X class of the program's windows. Under qemu the dialog may carry
// its title only in _NET_WM_NAME, so it is found by its class.
constexpr const char WINDOW_CLASS[] = "zq-register.exe";
// A 32-bit Wine program under qemu takes some seconds to show its window,
// or to answer a key, and many times that on a busy machine. The first
// window on a display of a new prefix costs most: Wine then registers the
// display's devices, and under qemu, beside the Linux tests on two cores,
// that took more than 120 s twice in a row (24 s on a quiet machine).
constexpr int WINDOW_WAIT_SECONDS = 420;
// Under qemu, a key that reaches the dialog while it is being destroyed
// keeps its window on the screen: with Return pressed every second the
// finished dialog stayed for 100 s and more, where one press ends the
// program within 3 s. So a key is given this long before it is pressed
// again.
constexpr int KEY_PRESS_SECONDS = 30;

class Wine32Run : public WholeRun, public ::testing::WithParamInterface<SentRow> {
protected:
  ProgramStart program_start(const std::string &) const override {
    return {{WINE_RUN, PROGRAM_PATH},
            {"LC_ALL=en_US.UTF-8", std::string("ZQ_WINEPREFIX=") + WINE_PREFIX}};
  }
  std::string wait_for_program_window() override {
    return display_->wait_for_window_of_class(WINDOW_CLASS, WINDOW_WAIT_SECONDS);
  }
  int effect_wait_seconds() const override { return WINDOW_WAIT_SECONDS; }
  int key_effect_seconds() const override { return KEY_PRESS_SECONDS; }
};

TEST_P(Wine32Run, OneQueryThenEnterEndsTheProgram) {
  registers_then_enter_ends(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, Wine32Run, ::testing::ValuesIn(route_rows()), RowLabel());

} // namespace

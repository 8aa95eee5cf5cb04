// Whole registrations: the real program, started in a game folder on a
// virtual X server, driven with the keyboard, against nginx with fcgiwrap
// and, in proxy mode, tinyproxy and squid. The fixture and the checks are
// the same for every build of the program; a test class says only how its
// build is started (the Linux binary itself, or the Windows one under
// Wine).
//
// The program's state is never waited for by time: each step waits
// (bounded) for an effect that the state leaves behind: the window, the
// identity file, a marker request in nginx's access log, a query that the
// CGI recorded, the end of the process. A key pressed while the program is
// busy is dropped by design, so keys that must land after an exchange are
// pressed again until their effect shows.
//
// Each row is one test, run in a network namespace of its own with its own
// display and peers.
#pragma once

#include "desktop_session.h"
#include "ranking_server.h"

#include "support/test_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

// "ZQ InternetRanking登録" in UTF-8, as X names the window.
constexpr const char WINDOW_TITLE[] = "ZQ InternetRanking\xe7\x99\xbb\xe9\x8c\xb2";

// "山田太郎" and "よろしく" in code page 932.
constexpr const char JAPANESE_NAME[] = "\x8e\x52\x93\x63\x91\xbe\x98\x59";
constexpr const char JAPANESE_COMMENT[] = "\x82\xe6\x82\xeb\x82\xb5\x82\xad";
// "よろしくお願いします" in code page 932 (20 bytes).
constexpr const char JAPANESE_GREETING[] =
    "\x82\xe6\x82\xeb\x82\xb5\x82\xad\x82\xa8\x8a\xe8\x82\xa2\x82\xb5\x82\xdc\x82\xb7";

extern const std::string PROXY_HOST;
extern const std::string TINYPROXY;
extern const std::string SQUID;
constexpr const char GOOD_MARKER[] = "*zq*00\r\n";

enum RecordFile { RECORDS_GOOD, RECORDS_NONE, RECORDS_BAD_MAGIC };

// How the typed text reaches the program: keys for ASCII, or the
// clipboard (Ctrl+V), which takes any text.
enum Typing { TYPED_KEYS, TYPED_PASTED };

// What the game folder holds and what the user does, for one run.
struct Player {
  RecordFile records;
  // The stored identity (CP932); nullptr: no identity file.
  const char *stored_name;
  const char *stored_comment;
  // Typed (CP932) into the name edit before the send key; nullptr:
  // nothing. Only without a stored name: the dialog then starts there.
  const char *typed_name;
  // Typed (CP932) over the stored comment; nullptr: nothing. Only with a
  // stored name: the dialog then starts in the comment edit, its text
  // selected.
  const char *typed_comment = nullptr;
  Typing typing = TYPED_KEYS;
};

extern const Player TYPED;
extern const Player STORED_JAPANESE;
// A name that no key of the X keyboard map types, pasted as a player with
// an input method would enter it.
extern const Player PASTED_JAPANESE_NAME;
// A stored identity whose comment the player replaces (pasted): zqhi.sav
// is there already and must be replaced as a whole.
extern const Player STORED_JAPANESE_NEW_COMMENT;

// How a build of the program is started: ARGV in front of the program's
// own arguments, and ENVIRONMENT ("NAME=VALUE") besides DISPLAY.
struct ProgramStart {
  std::vector<std::string> argv;
  std::vector<std::string> environment;
};

// The records are sent and answered: the CGI gets one query, the dialog
// shows its finished arrangement, and the "完了" button (Enter) ends the
// program with 0.
// Rows name their fields (designated initializers); what a row leaves out
// keeps the default here.
struct SentRow {
  const char *label;
  std::vector<std::string> arguments = {};
  bool proxies = false; // tinyproxy and squid are started as well
  Player player;
  // log.html is expected, with the request in proxy form when proxy_form.
  bool log = false;
  bool proxy_form = false;
};

// The rows that send records, as every build's program runs them: the
// three ways to the ranking host (direct, through tinyproxy, through
// squid), then the players' names and comments and the log (a stored
// Japanese name through squid, in proxy form), then a build's own rows
// (own).
std::vector<SentRow> route_rows();
std::vector<SentRow> sent_rows(std::initializer_list<SentRow> own = {});

// Nothing to send: the check passes, no query is made, and the finished
// dialog's button ends the program with 0.
struct NothingRow {
  const char *label;
  std::vector<std::string> arguments = {};
  bool proxies = false;
  Player player;
};

// A failed exchange: the identity is saved all the same, the dialog goes
// back to its input arrangement (so Enter registers again, which shows as
// a second exchange), and Escape then ends the program with 0.
enum FailedExchange { FAILED_CHECK, FAILED_UPLOAD };

struct FailureRow {
  const char *label;
  FailedExchange failure;
  ServerSetup setup;
  std::vector<std::string> arguments = {};
  // Whether the attempts can be counted at the server (they can't when
  // nothing listens). An attempt is counted by its acceptance check when
  // the check fails or the responder is stopped, else by its upload.
  bool attempts_seen = true;
  // Not null: what the program's failure line says, after "HOST:PORT: ".
  const char *said = nullptr;
};

// Rows that both builds run. Registrations close between the check and the
// upload: the CGI refuses in the service's form with status 503.
extern const FailureRow UPLOAD_REFUSED_CLOSED;
// The service's responder is down: nginx answers the upload with its 502
// page, which counted as success before.
extern const FailureRow UPLOAD_RESPONDER_STOPPED;
// The marker says closed: the check is refused, and the line says so.
extern const FailureRow CHECK_REFUSED_CLOSED;

// Rows are named by their labels in test listings and messages.
void PrintTo(const SentRow &row, std::ostream *out);
void PrintTo(const NothingRow &row, std::ostream *out);
void PrintTo(const FailureRow &row, std::ostream *out);
// The name generator that names a test by its row's label.
struct RowLabel {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row> &info) const {
    return info.param.label;
  }
};

// One run of the program in a game folder: the folder's files, the peers,
// the display, the process, and the keys.
class WholeRun : public ::testing::Test {
protected:
  void TearDown() override;

  // How this build is started; RUNTIME is a scratch folder outside the
  // game folder, removed after the run.
  virtual ProgramStart program_start(const std::string &runtime) const = 0;
  // Called once the program has ended or been stopped.
  virtual void after_program() {}
  // Whether a program that ended before its window showed, having asked
  // the server nothing, is started once more (after after_program()).
  virtual bool start_again_after_an_early_end() const { return false; }
  // The program's dialog window, waited for; empty when none appeared.
  virtual std::string wait_for_program_window() {
    return display_->wait_for_window(WINDOW_TITLE);
  }
  // How long a key may take to show its effect: longer where the program
  // runs emulated.
  virtual int effect_wait_seconds() const { return EFFECT_WAIT_SECONDS; }
  // How long one key press is given to show its effect before it is
  // pressed again (it may have reached a busy dialog, which drops it).
  virtual int key_effect_seconds() const { return KEY_EFFECT_SECONDS; }

  // The behaviours, one per kind of row.
  void registers_then_enter_ends(const SentRow &row);
  void checks_only_then_enter_ends(const NothingRow &row);
  void keeps_identity_and_returns_to_input(const FailureRow &row);
  // While the acceptance check's reply trickles in a byte every 20 ms, the
  // dialog repaints: its window shows the busy arrangement (the check's
  // text, the buttons greyed) rather than what it showed before the send
  // key.
  void repaints_while_a_reply_trickles();

  // Makes the game folder as PLAYER says, starts SETUP's peers and a
  // display, starts the program with ARGUMENTS, waits for its window,
  // types what the player types and presses the send key.
  void start_and_send(const ServerSetup &setup, const Player &player,
                      const std::vector<std::string> &arguments);
  // Starts a display and the program with ARGUMENTS in the game folder, and
  // waits for its window.
  void start_program(const std::vector<std::string> &arguments);
  bool type_into_window(const char *cp932_text);
  // The window's pixels as xwd dumps them; empty when that failed.
  std::string window_image() const;

  std::string output() const;
  // Presses KEY again and again, key_effect_seconds() apart, until EFFECT
  // shows, for at most effect_wait_seconds().
  bool press_until(const std::string &key, const std::function<bool()> &effect);
  // Presses KEY until the program ends, and expects exit code 0.
  void expect_ended_by(const std::string &key);
  void expect_still_running(const char *when);
  std::vector<std::string> queries() const;
  std::string expected_name() const;
  std::string expected_comment() const;
  bool identity_saved() const;
  // What every run leaves: the record file as it was (bytes and time), and
  // the identity file with the name and comment that were sent.
  void expect_files_after_run();
  // QUERY is one registration of the good record file with this run's name
  // and comment.
  void expect_registration(const std::string &query);

  ScratchDirectory game_;
  Player player_ = {};
  Bytes record_bytes_;
  struct stat record_stat_ = {};
  std::string runtime_;
  std::unique_ptr<RankingServer> server_;
  std::unique_ptr<VirtualDisplay> display_;
  std::unique_ptr<ChildProcess> program_;
  std::string window_;
};

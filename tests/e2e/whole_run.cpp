/*
 * Prepares a game folder with a record file and an optional identity file, starts a ranking server
 * and the program on its own virtual display, types or pastes a player's name and comment, then
 * checks what reached the server, what the program said and what it left in the folder.
 * start_and_send stores player_, which drives expected_name and expected_comment, then calls
 * start_program, which stores the window id that every later key press uses. The three row-driven
 * scenarios each end by comparing the folder with bytes built here. TearDown takes down the
 * program, then the display, then the server.
 */
#include "whole_run.h"

#include "support/sent_block.h"
#include "support/wait_peer.h"

#include "files/ranking_protocol.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <iostream>
#include <iterator>
#include <sys/wait.h>

#ifndef ZQ_RANKING_HOST
#error "ZQ_RANKING_HOST must name the ranking host"
#endif

// Arguments in the program's own "-hHOST" and "-pPORT" form; the proxy ports come from
// RankingServer, so the rows and the server it starts always agree.
const std::string PROXY_HOST = "-h127.0.0.1";
const std::string TINYPROXY = "-p" + std::to_string(RankingServer::TINYPROXY_PORT);
const std::string SQUID = "-p" + std::to_string(RankingServer::SQUID_PORT);

// Players are positional: records, stored name, stored comment, typed name, then typed comment and
// how typing is done, with the fields not given left at their defaults.
const Player TYPED = {RECORDS_GOOD, nullptr, nullptr, "e2eplayer"};
const Player STORED_JAPANESE = {RECORDS_GOOD, JAPANESE_NAME, JAPANESE_COMMENT, nullptr};
// No stored identity; the Japanese name reaches the window through the clipboard, since xdotool
// cannot type it.
const Player PASTED_JAPANESE_NAME = {RECORDS_GOOD,  nullptr, nullptr,
                                     JAPANESE_NAME, nullptr, TYPED_PASTED};
// A stored Japanese identity whose comment is replaced by a pasted greeting; with no typed name,
// expected_name falls back to the stored one.
const Player STORED_JAPANESE_NEW_COMMENT = {RECORDS_GOOD,      JAPANESE_NAME,
                                            JAPANESE_COMMENT,  nullptr,
                                            JAPANESE_GREETING, TYPED_PASTED};

// The three routes a registration can take; proxies = true has the server setup run tinyproxy and
// squid as well.
std::vector<SentRow> route_rows() {
  return {SentRow{.label = "DirectToRankingHostOnPort80", .player = TYPED},
          SentRow{.label = "ThroughTinyproxy",
                  .arguments = {PROXY_HOST, TINYPROXY},
                  .proxies = true,
                  .player = TYPED},
          SentRow{.label = "ThroughSquid",
                  .arguments = {PROXY_HOST, SQUID},
                  .proxies = true,
                  .player = TYPED}};
}

// Every suite gets the three routes and the five shared rows, then OWN; the Linux suite's single
// row of its own makes nine in all.
std::vector<SentRow> sent_rows(std::initializer_list<SentRow> own) {
  std::vector<SentRow> rows = route_rows();
  rows.insert(
      rows.end(),
      {SentRow{.label = "StoredJapaneseName", .player = STORED_JAPANESE},
       SentRow{.label = "PastedJapaneseName", .player = PASTED_JAPANESE_NAME},
       SentRow{.label = "StoredJapaneseNewComment",
               .player = STORED_JAPANESE_NEW_COMMENT},
       SentRow{.label = "LogDirect", .arguments = {"-l"}, .player = TYPED, .log = true},
       // A stored Japanese name, in the request's proxy form in the log.
       SentRow{.label = "LogThroughSquid",
               .arguments = {"-l", PROXY_HOST, SQUID},
               .proxies = true,
               .player = STORED_JAPANESE,
               .log = true,
               .proxy_form = true}});
  // A suite's own rows come last, after the shared ones.
  rows.insert(rows.end(), own);
  return rows;
}

// In each row, said is the text that must follow ": " in the program's output and be ended there
// by a line end.
const FailureRow UPLOAD_REFUSED_CLOSED = {
    .label = "UploadRefusedRegistrationsClosed",
    .failure = FAILED_UPLOAD,
    .setup = {.marker = GOOD_MARKER, .cgi_refusal = "*zq*02 registrations are closed\n"},
    .said = "upload: refused: *zq*02 registrations are closed"};
// With the responder stopped, nginx answers with its own error page; attempts are then counted by
// marker requests, not by recorded queries.
const FailureRow UPLOAD_RESPONDER_STOPPED = {
    .label = "UploadResponderStopped",
    .failure = FAILED_UPLOAD,
    .setup = {.marker = GOOD_MARKER, .responder_stopped = true},
    .said = "upload: error page: 502 Bad Gateway"};
// The marker file holds a text other than the good marker, so the check is refused with that text.
const FailureRow CHECK_REFUSED_CLOSED = {.label = "CheckRefusedClosed",
                                         .failure = FAILED_CHECK,
                                         .setup = {.marker = "closed\n"},
                                         .said = "check: refused: closed"};

// Lets the test framework name each row by its label in listings and messages.
void PrintTo(const SentRow &row, std::ostream *out) {
  *out << row.label;
}
void PrintTo(const NothingRow &row, std::ostream *out) {
  *out << row.label;
}
void PrintTo(const FailureRow &row, std::ostream *out) {
  *out << row.label;
}

namespace {

constexpr const char RECORD_FILE[] = "zq.sav";
// How long the trickling peer sends, a byte every TRICKLE_BYTE_MS, and how
// long the window is given to show a change.
constexpr int TRICKLE_MS = 20000;
// A byte every 20 ms for 20000 ms is at most 1000 bytes; fewer sent means the reply was still
// trickling.
constexpr int TRICKLE_BYTE_MS = 20;
// The gap between two window images that must match for the window to count as settled.
constexpr int SETTLE_MS = 1000;
constexpr const char IDENTITY_FILE[] = "zqhi.sav";
constexpr const char LOG_FILE[] = "log.html";
// The identity file is two zero-padded fields of 256 bytes each, the name and then the comment, so
// 512 bytes in all.
constexpr size_t IDENTITY_FIELD = 256;
constexpr size_t IDENTITY_FILE_SIZE = 2 * IDENTITY_FIELD;
constexpr const char QUERY_PREFIX[] = "name=zq&data=";
// What good_record_file() puts into a block: the stamp of its date and
// number, the record values of slots 0 to 2, and their detail bytes
// (0x10 + i in slot 0, 0x20 + i, 0x30 + i).
constexpr const char RECORD_STAMP[] = "98b031405090fa0002a";
// Compared as four-byte values at BLOCK_VALUES_OFFSET, one every RECORD_VALUE_SIZE bytes.
constexpr unsigned RECORD_VALUES[RECORD_SLOT_COUNT] = {1000, 2000, 3000};
constexpr unsigned DETAIL_BASE[RECORD_SLOT_COUNT] = {0x10, 0x20, 0x30};
// A time long past, given to the record file so that any rewrite shows.
constexpr time_t RECORD_FILE_TIME = 900000000;

// The 512 bytes of an identity file holding NAME and COMMENT.
Bytes identity_bytes(const std::string &name, const std::string &comment) {
  // The zero fill pads each field, and text_at reads each one back only up to its first zero.
  Bytes b(IDENTITY_FILE_SIZE, 0);
  std::copy(name.begin(), name.end(), b.begin());
  std::copy(comment.begin(), comment.end(), b.begin() + IDENTITY_FIELD);
  return b;
}

// The query of a registration of good_record_file() with NAME and COMMENT,
// byte for byte: the same whichever build sends it, in whichever locale.
std::string registration_query(const std::string &name, const std::string &comment) {
  // Every byte that the stamp, name, comment, values and details do not cover stays zero.
  Bytes block(RANKING_BLOCK_SIZE, 0);
  std::copy(RECORD_STAMP, RECORD_STAMP + strlen(RECORD_STAMP), block.begin());
  std::copy(name.begin(), name.end(), block.begin() + BLOCK_NAME_OFFSET);
  std::copy(comment.begin(), comment.end(), block.begin() + BLOCK_COMMENT_OFFSET);
  // Slot 1, for instance, gets 2000 at BLOCK_VALUES_OFFSET + RECORD_VALUE_SIZE and detail bytes
  // 0x20, 0x21 and so on.
  for (int slot = 0; slot < RECORD_SLOT_COUNT; slot++) {
    put_dword(block, BLOCK_VALUES_OFFSET + RECORD_VALUE_SIZE * slot, RECORD_VALUES[slot]);
    for (int i = 0; i < RECORD_DETAIL_SIZE; i++)
      block[BLOCK_DETAILS_OFFSET + RECORD_DETAIL_SIZE * slot + i] =
          (unsigned char)(DETAIL_BASE[slot] + i);
  }
  // Every byte, letters included, is written as "%XX" in upper case, so the query is the prefix
  // plus three characters for each block byte.
  std::string query = QUERY_PREFIX;
  for (unsigned char byte : block) {
    char triple[4];
    // Four chars hold "%", two hex digits and the NUL; byte 0x0a, for instance, gives "%0A".
    snprintf(triple, sizeof(triple), "%%%02X", byte);
    query += triple;
  }
  return query;
}

// CP932 bytes as UTF-8, as the clipboard offers text; empty when they are
// not CP932.
std::string utf8_of_cp932(const std::string &cp932) {
  // An iconv without CP932 gives the same empty result as text that is not CP932.
  iconv_t convert = iconv_open("UTF-8", "CP932");
  if (convert == (iconv_t)-1)
    return "";
  std::string in = cp932;
  // Room for four output bytes per input byte, more than any CP932 character needs in UTF-8.
  std::string out(4 * in.size() + 4, '\0');
  char *from = in.data(), *to = out.data();
  size_t from_left = in.size(), to_left = out.size();
  // Fails on an invalid or incomplete sequence. Empty input converts to empty output, which the
  // caller then reports as not CP932.
  const bool ok = iconv(convert, &from, &from_left, &to, &to_left) != (size_t)-1;
  iconv_close(convert);
  if (!ok)
    return "";
  // Drops the part of the buffer that iconv left unwritten.
  out.resize(out.size() - to_left);
  return out;
}

// A missing or unreadable file gives an empty string.
std::string text_of(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

// Only lines ended by '\n' count: "a\nb" gives just "a", and empty text gives no lines.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    out.push_back(text.substr(at, end - at));
  return out;
}

// The block that ENCODED (3 characters a byte, "%XX" upper case) carries;
// empty when it is not exactly that.
Bytes decoded_block(const std::string &encoded) {
  // The length is checked first, so decode_sent_block only ever sees exactly ENCODED_BLOCK_LENGTH
  // characters.
  unsigned char block[RANKING_BLOCK_SIZE];
  if (encoded.size() != (size_t)ENCODED_BLOCK_LENGTH ||
      !decode_sent_block(encoded.c_str(), block))
    return {};
  return Bytes(block, block + RANKING_BLOCK_SIZE);
}

// A NUL-terminated text at OFFSET of BYTES, at most SIZE bytes long.
std::string text_at(const Bytes &bytes, size_t offset, size_t size) {
  std::string out;
  // Stops at a zero byte, at the field's end or at the data's end; a field with no zero in it
  // gives all SIZE bytes.
  for (size_t i = offset; i < offset + size && i < bytes.size() && bytes[i]; i++)
    out += (char)bytes[i];
  return out;
}

unsigned dword_at(const Bytes &bytes, size_t offset) {
  // Little-endian: bytes e8 03 00 00 give 1000. The top byte is widened to unsigned before its
  // shift of 24.
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
         (unsigned)bytes[offset + 3] << 24;
}

} // namespace

// The program goes first so that it is not left drawing on a display that is gone; after_program
// runs once it has been collected.
void WholeRun::TearDown() {
  // The program before the display it draws on, and both before the peers.
  program_.reset();
  after_program();
  display_.reset();
  server_.reset();
  std::error_code ignored;
  // The runtime folder exists only when start_program got as far as creating it.
  if (!runtime_.empty())
    std::filesystem::remove_all(runtime_, ignored);
}

void WholeRun::start_and_send(const ServerSetup &setup, const Player &player,
                              const std::vector<std::string> &arguments) {
  player_ = player;
  // RECORDS_NONE leaves no record file; RECORDS_BAD_MAGIC flips every bit of the first byte of an
  // otherwise good file.
  if (player.records != RECORDS_NONE) {
    Bytes records = good_record_file();
    if (player.records == RECORDS_BAD_MAGIC)
      records[0] ^= 0xff;
    write_file(RECORD_FILE, records);
    // A time long past for both access and change, so that expect_files_after_run sees any rewrite
    // even when it writes the same bytes.
    const timespec times[2] = {{RECORD_FILE_TIME, 0}, {RECORD_FILE_TIME, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, RECORD_FILE, times, 0));
    stat(RECORD_FILE, &record_stat_);
  }
  // Taken before the program starts: the bytes that expect_files_after_run requires the record
  // file to still hold.
  record_bytes_ = read_file(RECORD_FILE);
  if (player.stored_name)
    write_file(IDENTITY_FILE, identity_bytes(player.stored_name, player.stored_comment));

  // The server must be up before the program starts, since the program may check it as soon as it
  // runs.
  server_ = std::make_unique<RankingServer>(setup);
  ASSERT_TRUE(server_->started()) << server_->problem();
  ASSERT_NO_FATAL_FAILURE(start_program(arguments));
  // The name, then the comment, go into whichever field has the focus; Return then sends.
  if (player.typed_name) {
    ASSERT_TRUE(type_into_window(player.typed_name));
  }
  if (player.typed_comment) {
    ASSERT_TRUE(type_into_window(player.typed_comment));
  }
  ASSERT_TRUE(display_->press_key(window_, "Return"));
}

void WholeRun::start_program(const std::vector<std::string> &arguments) {
  // A missing xdotool fails here at once, not later as a window that ignores every key.
  ASSERT_EQ(0, run_tool({"xdotool", "--version"}, {}))
      << "xdotool, which types into the window, is not installed";
  display_ = std::make_unique<VirtualDisplay>();
  ASSERT_TRUE(display_->started()) << display_->problem();

  // The toolkit's runtime folder and the program's output live outside the
  // game folder, which holds only what the program itself writes.
  char pattern[] = "/tmp/zq-e2e-runtime-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  runtime_ = pattern;
  // A lambda, so that a second start uses the same arguments, environment and output file.
  auto start = [&] {
    ProgramStart how = program_start(runtime_);
    how.argv.insert(how.argv.end(), arguments.begin(), arguments.end());
    how.environment.push_back(display_->environment());
    program_ = std::make_unique<ChildProcess>(how.argv, how.environment, game_.path(),
                                              runtime_ + "/output.txt");
    return program_->started();
  };
  ASSERT_TRUE(start());

  window_ = wait_for_program_window();
  // With no server, or none that saw a check or a query, the program cannot have reached the
  // network before it ended.
  const bool nothing_asked = !server_ || (server_->marker_requests() == 0 &&
                                          server_->recorded_queries().empty());
  // Only one restart, and only when the program ended before any window, asked nothing, and the
  // subclass allows it.
  if (window_.empty() && program_->ended() && nothing_asked &&
      start_again_after_an_early_end()) {
    // The program ended before any window showed and asked the server
    // nothing: a start that its Wine session failed (see the override).
    // One more start tells that from a program that never shows its
    // dialog, which fails below as before.
    std::cout << "[  NOTE    ] the program " << program_->describe_end()
              << " before its window showed, and said:\n"
              << output() << "\nstarting it once more\n";
    // Clears up after the first run before the second start.
    after_program();
    ASSERT_TRUE(start());
    window_ = wait_for_program_window();
  }
  ASSERT_FALSE(window_.empty())
      << "no window; the program " << program_->describe_end() << " and said:\n"
      << output() << "\nthe display's windows:\n"
      << display_->describe_windows();
}

bool WholeRun::type_into_window(const char *cp932_text) {
  // TYPED_KEYS text goes through xdotool as it stands; any other text is converted from CP932 and
  // pasted.
  if (player_.typing == TYPED_KEYS)
    return display_->type_text(window_, cp932_text);
  const std::string utf8 = utf8_of_cp932(cp932_text);
  EXPECT_FALSE(utf8.empty()) << "not CP932: " << cp932_text;
  return !utf8.empty() && display_->paste_text(window_, utf8);
}

// An xwd dump of the window; a failed dump gives an empty string, which no comparison treats as a
// settled or changed window.
std::string WholeRun::window_image() const {
  std::string image;
  if (run_tool({"xwd", "-silent", "-id", window_}, {display_->environment()}, &image) !=
      0)
    return "";
  return image;
}

void WholeRun::repaints_while_a_reply_trickles() {
  WaitPeer peer(PeerBehaviour::trickle, TRICKLE_MS);
  ASSERT_NE(peer.port(), 0);
  ASSERT_NO_FATAL_FAILURE(start_program({"-p" + std::to_string(peer.port())}));
  ASSERT_TRUE(display_->type_text(window_, "e2eplayer"));
  // The focus to the send button (the tab order is send, cancel, name), so
  // that no blinking caret changes the window by itself.
  ASSERT_TRUE(display_->press_key(window_, "shift+Tab"));
  ASSERT_TRUE(display_->press_key(window_, "shift+Tab"));
  // The window as it stands, once it has settled.
  std::string before;
  // Settled means two images taken SETTLE_MS apart are equal; the loop retries until that holds or
  // the wait runs out.
  ASSERT_TRUE(wait_until([&] {
    std::string first = window_image();
    usleep(SETTLE_MS * 1000);
    before = window_image();
    return !before.empty() && before == first;
  })) << "the window never settled";
  // Return sends the check to the trickling peer, which answers slowly.
  ASSERT_TRUE(display_->press_key(window_, "Return"));
  ASSERT_TRUE(wait_until([&] { return peer.sent() > 0; }))
      << "the check never connected; the program said:\n"
      << output();
  // The dialog shows what the press changed, and does so while the reply
  // still trickles.
  std::string during;
  EXPECT_TRUE(wait_until([&] {
    during = window_image();
    return !during.empty() && during != before;
  })) << "the window was not repainted while the reply trickled";
  // Fewer bytes than a whole trickle means the repaint came while the reply was still arriving.
  EXPECT_LT(peer.sent(), TRICKLE_MS / TRICKLE_BYTE_MS) << "the trickle was over";
  expect_still_running("while the reply trickled");
  // The program is still waiting for the trickle, so it is stopped here.
  program_->stop();
}

std::string WholeRun::output() const {
  return text_of(runtime_ + "/output.txt");
}

// Presses KEY, gives it key_effect_seconds to show EFFECT, and presses again until the outer
// limit; a failed press is simply retried.
bool WholeRun::press_until(const std::string &key, const std::function<bool()> &effect) {
  return wait_until(
      [&] {
        display_->press_key(window_, key);
        return wait_until(effect, key_effect_seconds());
      },
      effect_wait_seconds());
}

// The exit status is checked only once the program has ended; anything other than an exit with 0
// fails.
void WholeRun::expect_ended_by(const std::string &key) {
  EXPECT_TRUE(press_until(key, [&] { return program_->ended(); }))
      << key << " did not end the program (keys went to window " << window_
      << "; the display's windows:\n"
      << display_->describe_windows() << "); it said:\n"
      << output();
  if (program_->ended()) {
    const int status = program_->status();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the program " << program_->describe_end() << "; it said:\n"
        << output();
  }
}

void WholeRun::expect_still_running(const char *when) {
  EXPECT_FALSE(program_->ended())
      << "the program " << program_->describe_end() << " " << when << "; it said:\n"
      << output();
}

// One line per query that the CGI recorded.
std::vector<std::string> WholeRun::queries() const {
  return lines_of(server_->recorded_queries());
}

// A typed name wins over a stored one.
std::string WholeRun::expected_name() const {
  return player_.typed_name ? player_.typed_name : player_.stored_name;
}

std::string WholeRun::expected_comment() const {
  if (player_.typed_comment)
    return player_.typed_comment;
  return player_.stored_comment ? player_.stored_comment : "";
}

// True only for a full 512-byte file whose name field matches; a file that is still being written
// or has the old name gives false.
bool WholeRun::identity_saved() const {
  Bytes saved = read_file(IDENTITY_FILE);
  return saved.size() == IDENTITY_FILE_SIZE &&
         text_at(saved, 0, IDENTITY_FIELD) == expected_name();
}

// The record file must keep both its bytes and its modification time down to the nanosecond.
void WholeRun::expect_files_after_run() {
  EXPECT_EQ(record_bytes_, read_file(RECORD_FILE)) << "the record file changed";
  if (player_.records != RECORDS_NONE) {
    struct stat now = {};
    stat(RECORD_FILE, &now);
    EXPECT_EQ(record_stat_.st_mtim.tv_sec, now.st_mtim.tv_sec);
    EXPECT_EQ(record_stat_.st_mtim.tv_nsec, now.st_mtim.tv_nsec);
  } else {
    EXPECT_FALSE(file_exists(RECORD_FILE));
  }
  // Nothing else is left behind, such as a new identity file that was
  // never renamed over the old one.
  for (const auto &entry : std::filesystem::directory_iterator(game_.path())) {
    const std::string name = entry.path().filename();
    EXPECT_TRUE(name == RECORD_FILE || name == IDENTITY_FILE || name == LOG_FILE)
        << "the game folder holds " << name;
  }
  Bytes saved = read_file(IDENTITY_FILE);
  ASSERT_EQ(IDENTITY_FILE_SIZE, saved.size());
  EXPECT_EQ(expected_name(), text_at(saved, 0, IDENTITY_FIELD));
  EXPECT_EQ(expected_comment(), text_at(saved, IDENTITY_FIELD, IDENTITY_FIELD));
  // A byte-for-byte comparison, so that bytes after each field's first zero must be zero too.
  EXPECT_EQ(identity_bytes(expected_name(), expected_comment()), saved)
      << "zqhi.sav is not the name and the comment, each padded with zeros";
}

void WholeRun::expect_registration(const std::string &query) {
  // rfind at position 0 is zero only when the query starts with the prefix.
  ASSERT_EQ(0u, query.rfind(QUERY_PREFIX, 0)) << query;
  Bytes block = decoded_block(query.substr(strlen(QUERY_PREFIX)));
  ASSERT_EQ((size_t)RANKING_BLOCK_SIZE, block.size())
      << "not 384 characters of %XX: " << query;
  EXPECT_EQ(expected_name(), text_at(block, BLOCK_NAME_OFFSET, BLOCK_NAME_SIZE));
  EXPECT_EQ(expected_comment(), text_at(block, BLOCK_COMMENT_OFFSET, BLOCK_COMMENT_SIZE));
  for (int slot = 0; slot < RECORD_SLOT_COUNT; slot++)
    EXPECT_EQ(RECORD_VALUES[slot],
              dword_at(block, BLOCK_VALUES_OFFSET + RECORD_VALUE_SIZE * slot))
        << "slot " << slot;
  // The whole query, compared with one built here, also covers the stamp and the detail bytes.
  EXPECT_EQ(registration_query(expected_name(), expected_comment()), query)
      << "the query differs in bytes that the fields above do not show";
}

void WholeRun::registers_then_enter_ends(const SentRow &row) {
  ASSERT_NO_FATAL_FAILURE(
      start_and_send({GOOD_MARKER, true, row.proxies}, row.player, row.arguments));

  // Waits for the first query; the finished dialog must then still be open.
  ASSERT_TRUE(wait_until([&] { return !queries().empty(); }))
      << "no query reached the CGI; the program " << program_->describe_end()
      << " and said:\n"
      << output();
  // The finished dialog waits for its button.
  expect_still_running("before the finished dialog's button was pressed");
  expect_ended_by("Return");

  const std::vector<std::string> got = queries();
  ASSERT_EQ(1u, got.size()) << server_->recorded_queries();
  expect_registration(got[0]);
  expect_files_after_run();

  if (row.log) {
    // The host literal joins the string at compile time; the proxy form adds an HTTP/1.1 version
    // and an empty line.
    const std::string expected_request =
        "GET http://" ZQ_RANKING_HOST "/cgi-bin/rank_zq.cgi?" + got[0] +
        (row.proxy_form ? " HTTP/1.1\r\n\r\n" : "\r\n");
    const std::string log = text_of(LOG_FILE);
    EXPECT_EQ(0u, log.rfind(expected_request, 0)) << "log.html:\n" << log;
    const std::string body = RankingServer::CGI_REPLY_BODY;
    // Through a proxy, a status line must begin right after the request, and the log must end with
    // the CGI's body.
    if (row.proxy_form) {
      // The proxy's reply: a status line and headers, then the body.
      EXPECT_EQ(expected_request.size(), log.find("HTTP/1.", expected_request.size()))
          << "log.html:\n"
          << log;
      EXPECT_TRUE(log.size() >= body.size() &&
                  log.compare(log.size() - body.size(), body.size(), body) == 0)
          << "log.html does not end with the reply:\n"
          << log;
    } else {
      // A request without a version gets the bare body.
      EXPECT_EQ(expected_request + body, log);
    }
  } else {
    EXPECT_FALSE(file_exists(LOG_FILE));
  }
}

void WholeRun::checks_only_then_enter_ends(const NothingRow &row) {
  ASSERT_NO_FATAL_FAILURE(
      start_and_send({GOOD_MARKER, true, row.proxies}, row.player, row.arguments));

  ASSERT_TRUE(wait_until([&] { return server_->marker_requests() >= 1; }))
      << "no acceptance check; the program " << program_->describe_end() << " and said:\n"
      << output();
  expect_still_running("before the finished dialog's button was pressed");
  // In the input arrangement Enter would check again and never end it.
  expect_ended_by("Return");

  // Exactly one check and no query: a record file that is missing or damaged gives nothing to
  // send.
  EXPECT_EQ(1, server_->marker_requests());
  EXPECT_TRUE(queries().empty()) << server_->recorded_queries();
  expect_files_after_run();
  EXPECT_FALSE(file_exists(LOG_FILE));
}

void WholeRun::keeps_identity_and_returns_to_input(const FailureRow &row) {
  ASSERT_NO_FATAL_FAILURE(start_and_send(row.setup, TYPED, row.arguments));

  // How many exchanges of the failing kind reached the server.
  auto attempts = [&] {
    // Check failures and the stopped responder are counted by marker requests, upload failures by
    // recorded queries.
    return row.failure == FAILED_CHECK || row.setup.responder_stopped
               ? server_->marker_requests()
               : (int)queries().size();
  };
  EXPECT_TRUE(wait_until([&] { return identity_saved(); }))
      << "zqhi.sav does not hold the typed name";
  // NothingListens sets attempts_seen to false, since no failing exchange can reach the server
  // there.
  if (row.attempts_seen) {
    ASSERT_TRUE(wait_until([&] { return attempts() >= 1; }))
        << "the failing exchange never came; the program " << program_->describe_end()
        << " and said:\n"
        << output();
    // Return is pressed again and again until a second attempt arrives or the program ends; at
    // least two attempts are then required.
    EXPECT_TRUE(
        press_until("Return", [&] { return attempts() >= 2 || program_->ended(); }));
    EXPECT_GE(attempts(), 2) << "Enter after the failure did not register again";
  }
  expect_still_running("after a failed exchange");
  expect_ended_by("Escape");
  if (row.said) {
    // The whole cause up to its line end (Windows' stderr ends lines with
    // "\r\n").
    std::string said = output();
    // A missing cause makes at and end both npos, and end < said.size() then fails.
    size_t at = said.find(std::string(": ") + row.said);
    size_t end = at == std::string::npos ? at : at + 2 + strlen(row.said);
    EXPECT_TRUE(end < said.size() && (said[end] == '\r' || said[end] == '\n'))
        << "the program said:\n"
        << said;
  }

  // A failed check must never lead on to an upload.
  if (row.failure == FAILED_CHECK) {
    EXPECT_TRUE(queries().empty()) << server_->recorded_queries();
  }
  // Any upload that did reach the server must still carry a correct registration.
  for (const std::string &query : queries())
    expect_registration(query);
  expect_files_after_run();
}

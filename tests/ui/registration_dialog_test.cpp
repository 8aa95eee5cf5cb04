// The core's dialog procedure and registration sequence on the headless
// renderer, against a scripted loopback HTTP peer: what each state of the
// dialog shows, which commands act in which state, and what goes over the
// wire.
#include "app/dialog.h"
#include "app/launch_options.h"
#include "app/registration.h"
#include "codepage.h"
#include "dialog_fixture.h"
#include "dialog_manager.h"
#include "files/identity.h"
#include "files/ranking_protocol.h"
#include "headless_renderer.h"
#include "loopback_peer.h"
#include "res/ranking_host.h"
#include "res/resource_ids.h"
#include "support/program_state.h"
#include "support/test_files.h"
#include "win32_dialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Converts UTF-8 test text to the code page 932 bytes that the dialog and the identity fields
// hold; a failed conversion fails the test and names the input, but whatever was converted is
// still returned.
std::string sjis(const std::string &utf8) {
  std::string out;
  EXPECT_TRUE(utf8_to_cp932(utf8, out)) << utf8;
  return out;
}

// Expected status texts come from the string table, so the rows follow the resources instead of
// repeating their wording.
std::string table_utf8(UINT id) {
  return find_string_table_text(id);
}

// Replies the scripted peer gives to the acceptance check. Going by the rows below, the open reply
// lets the upload follow, the closed one ends in the failed state, and the open marker without its
// trailing newline also fails.
constexpr const char CHECK_OPEN[] = "*zq*00\n";
constexpr const char CHECK_CLOSED[] = "*zq*01\n";
constexpr const char UPLOAD_ANSWER[] = "OK";

// What the player sees, read from the dialog's state.
struct Snapshot {
  // Holds only the six arrangement controls, in the order take() probes them, so expected lists
  // must keep that order.
  std::vector<int> visible; // of the controls that the arrangements show
  std::string status;       // UTF-8
  std::string send_text;    // UTF-8
  bool send_enabled;
  bool cancel_enabled;
  int focus; // 0: none
  // mode and busy copy the globals dialog_mode and busy_count at the moment of the snapshot, not
  // at the end of the exchange.
  int32_t mode;
  int32_t busy;
  CursorShape cursor;
  std::string name; // UTF-8
  std::string comment;
};

// Reads everything at one instant from the live dialog and renderer, so a snapshot taken inside a
// held socket wait or an open message box records the busy state. Control texts are code page 932
// and are turned into UTF-8 for comparison.
Snapshot take(Dialog &dialog, const HeadlessRenderer &renderer) {
  Snapshot s;
  for (int id : {IDC_NAME_EDIT, IDC_COMMENT_EDIT, IDC_NAME_LABEL, IDC_COMMENT_LABEL,
                 IDC_FINISHED_TEXT, IDC_NOTHING_TEXT})
    if (dialog.find(id)->visible)
      s.visible.push_back(id);
  s.status = cp932_to_utf8(dialog.find(IDC_STATUS)->text);
  s.send_text = cp932_to_utf8(dialog.find(IDOK)->text);
  s.send_enabled = dialog.find(IDOK)->enabled;
  s.cancel_enabled = dialog.find(IDCANCEL)->enabled;
  s.focus = dialog.focus ? dialog.focus->id : 0;
  s.mode = dialog_mode;
  s.busy = busy_count;
  s.cursor = renderer.cursor();
  s.name = cp932_to_utf8(dialog.find(IDC_NAME_EDIT)->text);
  s.comment = cp932_to_utf8(dialog.find(IDC_COMMENT_EDIT)->text);
  return s;
}

// Input and failed states show the edits and labels with neither finished text.
const std::vector<int> INPUT_CONTROLS = {IDC_NAME_EDIT, IDC_COMMENT_EDIT, IDC_NAME_LABEL,
                                         IDC_COMMENT_LABEL};
// Finished, with the text that says the records went, or that there were
// none to send.
const std::vector<int> SENT_CONTROLS = {IDC_NAME_EDIT, IDC_COMMENT_EDIT, IDC_NAME_LABEL,
                                        IDC_COMMENT_LABEL, IDC_FINISHED_TEXT};
// Only one of the two finished texts is ever expected: the sent one when zq.sav held records to
// upload, the nothing one when only the check was made.
const std::vector<int> NOTHING_SENT_CONTROLS = {
    IDC_NAME_EDIT, IDC_COMMENT_EDIT, IDC_NAME_LABEL, IDC_COMMENT_LABEL, IDC_NOTHING_TEXT};

class RegistrationDialog : public HeadlessDialogTest {
public:
  void SetUp() override {
    HeadlessDialogTest::SetUp();
    // Nothing listens on this port, so a test that never calls serve sees the connection fail, as
    // in the "no server" row.
    launch_options.port = LoopbackPeer::closed_port();
  }
  void TearDown() override {
    HeadlessDialogTest::TearDown();
    // Every test must leave the renderer unstalled: a scripted step that was set up and never
    // reached, or a wait that never returned, shows here.
    EXPECT_FALSE(renderer.stalled());
  }

  // Writes straight into player_identity before open(), as though it had been loaded; the dialog
  // fills its edits from it when it opens.
  void store_identity(const char *name, const char *comment) {
    strcpy(player_identity.name, sjis(name).c_str());
    strcpy(player_identity.comment, sjis(comment).c_str());
  }
  // Replaces the name edit's text as the player would.
  void type_name(const char *utf8) {
    // Selecting everything first makes the typed text replace the edit's contents. An empty name
    // cannot be typed, so an empty paste over the selection clears the edit instead.
    renderer.click_into(IDC_NAME_EDIT);
    SendDlgItemMessageA(handle(), IDC_NAME_EDIT, EM_SETSEL, 0, SELECT_TO_END);
    if (*utf8)
      renderer.type(utf8);
    else
      renderer.paste("");
  }
  // Opens the dialog, types name and presses the send button; what the
  // dialog shows then.
  Snapshot send_as(const char *name) {
    open();
    type_name(name);
    renderer.press(IDOK);
    return take(*dialog, renderer);
  }
  HWND handle() const { return DialogManager::handle_of(dialog); }
  // Zero when serve() was never called, since then there is no peer.
  size_t requests() const { return peer ? peer->requests().size() : 0; }
};

TEST_F(RegistrationDialog, EachStateShowsItsArrangement) {
  // Each row drives a fresh fixture to one state through its reach lambda and gives the snapshot
  // it wants checked; the loop then compares every snapshot field and also how many requests the
  // peer received.
  struct Row {
    const char *state;
    std::function<Snapshot(RegistrationDialog &)> reach;
    std::vector<int> visible;
    std::string status;
    const char *send_text;
    bool send_enabled, cancel_enabled;
    int focus;
    int32_t mode, busy;
    CursorShape cursor;
    const char *name, *comment;
    size_t requests;
  } rows[] = {
      {"input, no identity",
       [](RegistrationDialog &t) {
         t.open();
         return take(*t.dialog, t.renderer);
       },
       INPUT_CONTROLS, table_utf8(IDS_INSTRUCTIONS), "送信", true, true, IDC_NAME_EDIT,
       MODE_INPUT, 0, CursorShape::arrow, "", "", 0},
      {"input, stored name and comment",
       [](RegistrationDialog &t) {
         t.store_identity("ゆうき", "よろしく");
         t.open();
         return take(*t.dialog, t.renderer);
       },
       INPUT_CONTROLS, table_utf8(IDS_INSTRUCTIONS), "送信", true, true, IDC_COMMENT_EDIT,
       MODE_INPUT, 0, CursorShape::arrow, "ゆうき", "よろしく", 0},
      {"busy, during the acceptance check",
       [](RegistrationDialog &t) {
         // The peer holds its reply, so the socket-wait callback runs while the check is in
         // progress. Moving the mouse makes the renderer settle the cursor before the snapshot.
         // Releasing lets the exchange end, and the press is what starts the sequence the callback
         // waits on.
         t.serve({CHECK_OPEN});
         t.peer->hold();
         t.open();
         t.type_name("ゆうき");
         Snapshot seen{};
         t.renderer.in_socket_wait([&] {
           t.renderer.move_mouse_over(IDC_NAME_EDIT);
           seen = take(*t.dialog, t.renderer);
           t.peer->release();
         });
         t.renderer.press(IDOK);
         return seen;
       },
       INPUT_CONTROLS, table_utf8(IDS_CHECKING), "送信", false, false, 0, MODE_INPUT, 1,
       CursorShape::wait, "ゆうき", "", 1},
      {"busy, name message box open",
       [](RegistrationDialog &t) {
         t.open();
         Snapshot seen{};
         // The empty name makes Enter open the name box; the snapshot inside it shows both buttons
         // disabled, busy at 1 and the wait cursor.
         t.renderer.in_message_box([&] {
           t.renderer.move_mouse_over(0);
           seen = take(*t.dialog, t.renderer);
           t.renderer.answer_message_box();
         });
         t.renderer.press_enter();
         return seen;
       },
       INPUT_CONTROLS, table_utf8(IDS_INSTRUCTIONS), "送信", false, false, IDC_NAME_EDIT,
       MODE_INPUT, 1, CursorShape::wait, "", "", 0},
      {"name refused: the stored name comes back",
       [](RegistrationDialog &t) {
         // "a" is one byte and is refused; after the box is answered the edit shows the stored
         // name again.
         t.store_identity("保存名", "");
         t.open();
         t.type_name("a");
         t.renderer.in_message_box([&] { t.renderer.answer_message_box(); });
         t.renderer.press_enter();
         t.renderer.move_mouse_over(IDOK);
         return take(*t.dialog, t.renderer);
       },
       INPUT_CONTROLS, table_utf8(IDS_INSTRUCTIONS), "送信", true, true, IDC_NAME_EDIT,
       MODE_INPUT, 0, CursorShape::arrow, "保存名", "", 0},
      {"finished, records sent",
       [](RegistrationDialog &t) {
         // With records in zq.sav both the check and the upload go out. The expected cursor stays
         // the wait cursor in the finished and failed states, and cancel is disabled once
         // finished.
         write_file("zq.sav", good_record_file());
         t.serve({CHECK_OPEN, UPLOAD_ANSWER});
         return t.send_as("テスト");
       },
       SENT_CONTROLS, table_utf8(IDS_DONE), "完了", true, false, 0, MODE_FINISHED, 0,
       CursorShape::wait, "テスト", "", 2},
      {"finished, nothing to send",
       [](RegistrationDialog &t) {
         // Without zq.sav only the check is sent and the nothing-to-send text appears.
         t.serve({CHECK_OPEN});
         return t.send_as("テスト");
       },
       NOTHING_SENT_CONTROLS, table_utf8(IDS_DONE), "完了", true, false, 0, MODE_FINISHED,
       0, CursorShape::wait, "テスト", "", 1},
      {"failed, registrations closed",
       [](RegistrationDialog &t) {
         t.serve({CHECK_CLOSED});
         t.open();
         t.type_name("テスト");
         t.renderer.click_into(IDC_COMMENT_EDIT);
         t.renderer.type("こんにちは");
         t.renderer.press(IDOK);
         return take(*t.dialog, t.renderer);
       },
       INPUT_CONTROLS, table_utf8(IDS_FAILED), "送信", true, true, IDC_COMMENT_EDIT,
       MODE_INPUT, 0, CursorShape::wait, "テスト", "こんにちは", 1},
      {"failed, the marker alone is too short",
       [](RegistrationDialog &t) {
         // The same marker without its newline is not accepted. Focus still ends on the comment
         // edit, as in every failed row, though Enter was pressed from the name edit.
         t.serve({"*zq*00"});
         t.open();
         t.type_name("テスト");
         t.renderer.press_enter();
         return take(*t.dialog, t.renderer);
       },
       INPUT_CONTROLS, table_utf8(IDS_FAILED), "送信", true, true, IDC_COMMENT_EDIT,
       MODE_INPUT, 0, CursorShape::wait, "テスト", "", 1},
      {"failed, no server", [](RegistrationDialog &t) { return t.send_as("テスト"); },
       INPUT_CONTROLS, table_utf8(IDS_FAILED), "送信", true, true, IDC_COMMENT_EDIT,
       MODE_INPUT, 0, CursorShape::wait, "テスト", "", 0},
      {"failed, upload unanswered",
       [](RegistrationDialog &t) {
         write_file("zq.sav", good_record_file());
         // An empty answer to the upload fails the registration after both requests were made.
         t.serve({CHECK_OPEN, ""});
         return t.send_as("テスト");
       },
       INPUT_CONTROLS, table_utf8(IDS_FAILED), "送信", true, true, IDC_COMMENT_EDIT,
       MODE_INPUT, 0, CursorShape::wait, "テスト", "", 2},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.state);
    // Each row starts over with SetUp and clears up with end_row. The checks after the row hold
    // that busy_count is back to 0, even where the snapshot saw 1, and that every scripted
    // renderer step was used.
    SetUp();
    Snapshot s = row.reach(*this);
    EXPECT_EQ(s.visible, row.visible);
    EXPECT_EQ(s.status, row.status);
    EXPECT_EQ(s.send_text, row.send_text);
    EXPECT_EQ(s.send_enabled, row.send_enabled);
    EXPECT_EQ(s.cancel_enabled, row.cancel_enabled);
    EXPECT_EQ(s.focus, row.focus);
    EXPECT_EQ(s.mode, row.mode);
    EXPECT_EQ(s.busy, row.busy);
    EXPECT_EQ(s.cursor, row.cursor);
    EXPECT_EQ(s.name, row.name);
    EXPECT_EQ(s.comment, row.comment);
    EXPECT_EQ(requests(), row.requests);
    EXPECT_EQ(busy_count, 0);
    EXPECT_EQ(renderer.steps_left(), 0u);
    end_row();
  }
}

// The commands, by state: whether the dialog ends (and with what), and
// whether a registration started (seen as the name message box, since the
// name is empty).
TEST_F(RegistrationDialog, CommandsActOnlyWhereTheStateAllows) {
  // busy_in_box is the name message box open over the dialog; busy_in_exchange is the held
  // acceptance check.
  enum class State { input, finished, busy_in_box, busy_in_exchange };
  // ok and cancel are bare WM_COMMAND messages with notification code 0. The notified forms carry
  // a nonzero high word (EN_CHANGE, and 1, which Win32 uses for accelerators), and the rows expect
  // the dialog to ignore them. enter, escape and close go through the renderer as key and mouse
  // input.
  enum class Command { ok, cancel, ok_notified, cancel_notified, enter, escape, close };
  struct Row {
    State state;
    Command command;
    bool ends;
    INT_PTR result;
    int boxes; // name message boxes opened by the command
  } rows[] = {
      {State::input, Command::ok, false, 0, 1},
      {State::input, Command::enter, false, 0, 1},
      {State::input, Command::cancel, true, -1, 0},
      {State::input, Command::escape, true, -1, 0},
      {State::input, Command::close, true, -1, 0},
      {State::input, Command::ok_notified, false, 0, 0},
      {State::input, Command::cancel_notified, false, 0, 0},
      {State::finished, Command::ok, true, 0, 0},
      {State::finished, Command::enter, true, 0, 0},
      {State::finished, Command::cancel, true, -1, 0},
      {State::finished, Command::close, true, -1, 0},
      {State::finished, Command::ok_notified, false, 0, 0},
      {State::busy_in_box, Command::ok, false, 0, 0},
      {State::busy_in_box, Command::cancel, false, 0, 0},
      {State::busy_in_box, Command::enter, false, 0, 0},
      {State::busy_in_box, Command::escape, false, 0, 0},
      {State::busy_in_box, Command::close, false, 0, 0},
      {State::busy_in_exchange, Command::ok, false, 0, 0},
      {State::busy_in_exchange, Command::cancel, false, 0, 0},
      {State::busy_in_exchange, Command::escape, false, 0, 0},
      {State::busy_in_exchange, Command::close, false, 0, 0},
  };
  auto give = [this](Command command) {
    HWND d = handle();
    switch (command) {
    case Command::ok:
      dialog_manager().send_message(*dialog, WM_COMMAND, IDOK, 0);
      break;
    case Command::cancel:
      dialog_manager().send_message(*dialog, WM_COMMAND, IDCANCEL, 0);
      break;
    case Command::ok_notified:
      dialog_manager().send_message(*dialog, WM_COMMAND, MAKEWPARAM(IDOK, EN_CHANGE), 0);
      break;
    case Command::cancel_notified:
      // Per the rows, cancel-like commands end with -1 and ok in the finished state ends with 0.
      dialog_manager().send_message(*dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 1), 0);
      break;
    case Command::enter:
      renderer.press_enter();
      break;
    case Command::escape:
      renderer.press_escape();
      break;
    case Command::close:
      renderer.press_close_box();
      break;
    }
    (void)d;
  };
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
    const Row &row = rows[i];
    SCOPED_TRACE("row " + std::to_string(i));
    SetUp();
    int boxes_before = 0;
    switch (row.state) {
    case State::input:
      open();
      // Counting from after open() leaves only the boxes the command itself opens.
      boxes_before = renderer.message_boxes_opened();
      // A row expecting the name box scripts its answer first, so the box closes instead of
      // stalling the renderer.
      if (row.boxes)
        renderer.in_message_box([this] { renderer.answer_message_box(); });
      give(row.command);
      break;
    case State::finished:
      serve({CHECK_OPEN});
      open();
      type_name("テスト");
      renderer.press(IDOK);
      ASSERT_EQ(dialog_mode, MODE_FINISHED);
      boxes_before = renderer.message_boxes_opened();
      give(row.command);
      break;
    case State::busy_in_box:
      open();
      // The box is opened by the press below, with the name still empty; the command arrives while
      // it is up and must neither end the dialog nor open a second box.
      renderer.in_message_box([&] {
        boxes_before = renderer.message_boxes_opened();
        give(row.command);
        EXPECT_EQ(dialog->ended, row.ends);
        renderer.answer_message_box();
      });
      renderer.press(IDOK);
      break;
    case State::busy_in_exchange:
      serve({CHECK_CLOSED});
      peer->hold();
      open();
      type_name("テスト");
      // The command arrives during the held check. The closed reply then ends the sequence in the
      // failed state, so the dialog stays open for the checks after it.
      renderer.in_socket_wait([&] {
        boxes_before = renderer.message_boxes_opened();
        give(row.command);
        EXPECT_EQ(dialog->ended, row.ends);
        peer->release();
      });
      renderer.press(IDOK);
      EXPECT_EQ(requests(), 1u); // no second registration inside the first
      break;
    }
    EXPECT_EQ(dialog->ended, row.ends);
    if (row.ends) {
      // The result is only meaningful for an ended dialog.
      EXPECT_EQ(dialog->result, row.result);
    }
    EXPECT_EQ(renderer.message_boxes_opened() - boxes_before, row.boxes);
    EXPECT_EQ(renderer.steps_left(), 0u);
    close_dialog();
  }
}

// The empty name is refused before anything is saved, so zqhi.sav is never created.
TEST_F(RegistrationDialog, NameMessageBoxHasTheNameRuleAndNoFileIsWritten) {
  open();
  renderer.in_message_box([this] { renderer.answer_message_box(); });
  renderer.press(IDOK);
  EXPECT_EQ(renderer.message_boxes_opened(), 1);
  EXPECT_EQ(renderer.last_box_caption(), "ZQ");
  EXPECT_EQ(cp932_to_utf8(renderer.last_box_text()),
            "名前は必ず半角で2文字以上、全角で1文字以上必要です。");
  EXPECT_FALSE(file_exists("zqhi.sav"));
}

// The rule counts bytes: "ｱ" is a single byte in code page 932 and is refused like "a", while "ab"
// and the double-byte "名" pass. Passing names go on to save zqhi.sav and then fail on the closed
// port, so the file's presence shows the name passed.
TEST_F(RegistrationDialog, NamesOfTwoBytesPassAndOneByteIsRefused) {
  struct Row {
    const char *name;
    bool refused;
  } rows[] = {{"", true}, {"a", true}, {"ｱ", true}, {"ab", false}, {"名", false}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    open();
    type_name(row.name);
    if (row.refused)
      renderer.in_message_box([this] { renderer.answer_message_box(); });
    int before = renderer.message_boxes_opened();
    renderer.press(IDOK);
    EXPECT_EQ(renderer.message_boxes_opened() - before, row.refused ? 1 : 0);
    EXPECT_EQ(file_exists("zqhi.sav"), !row.refused);
    // The dialog and file are removed by hand, so each row starts without either.
    dialog_manager().destroy_dialog(dialog);
    dialog = nullptr;
    remove("zqhi.sav");
  }
}

TEST_F(RegistrationDialog, IdentityIsSavedBeforeTheCheckWithWholeCharacters) {
  // A stored name of 16 bytes: the sequence reads 15, and the half
  // character at the cut is dropped.
  store_identity("あいうえおかきく", "コメント");
  // The peer holds its reply, so zqhi.sav is read while the check waits. That shows the identity
  // was saved before any answer came. The file is 512 bytes, with the name at 0 and the comment at
  // 256.
  serve({CHECK_CLOSED});
  peer->hold();
  open();
  Bytes saved;
  renderer.in_socket_wait([&] {
    saved = read_file("zqhi.sav");
    peer->release();
  });
  renderer.press(IDOK);
  ASSERT_EQ(saved.size(), 512u);
  // Eight double-byte characters make 16 bytes; reading 15 keeps seven whole characters plus the
  // lead byte of the last. That lead byte is dropped, leaving 14 bytes.
  EXPECT_EQ(std::string((const char *)saved.data()), sjis("あいうえおかき"));
  EXPECT_EQ(std::string((const char *)saved.data() + 256), sjis("コメント"));
}

// Direct requests put the absolute URL on a line ending in CRLF. The proxy form adds " HTTP/1.1"
// and a blank line, and its replies carry a status line and headers before the body.
TEST_F(RegistrationDialog, RequestsNameTheRankingHostInBothForms) {
  struct Row {
    const char *form;
    int proxy_mode;
    std::vector<std::string> replies;
    const char *line_end;
  } rows[] = {
      {"direct", 0, {CHECK_OPEN, UPLOAD_ANSWER}, "\r\n"},
      {"proxy",
       1,
       {std::string("HTTP/1.0 200 OK\r\n\r\n") + CHECK_OPEN, "HTTP/1.0 200 OK\r\n\r\nOK"},
       " HTTP/1.1\r\n\r\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.form);
    SetUp();
    write_file("zq.sav", good_record_file());
    serve(row.replies);
    launch_options.proxy_mode = row.proxy_mode;
    open();
    type_name("テスト");
    renderer.press(IDOK);
    EXPECT_EQ(dialog_mode, MODE_FINISHED);
    EXPECT_EQ(sent_flag, 1);
    std::vector<std::string> seen = peer->requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::string("GET http://" RANKING_HOST_TEXT "/score/zq.txt") +
                           row.line_end);
    std::string upload_start =
        "GET http://" RANKING_HOST_TEXT "/cgi-bin/rank_zq.cgi?name=zq&data=";
    EXPECT_EQ(seen[1].compare(0, upload_start.size(), upload_start), 0) << seen[1];
    // 384 characters of data: if every block byte is sent as %XX, as upload_block expects, that is
    // 128 bytes.
    EXPECT_EQ(seen[1].size(), upload_start.size() + 384 + strlen(row.line_end));
    close_dialog();
  }
}

TEST_F(RegistrationDialog, FinishedStaysFinishedAfterShowModeWithoutFull) {
  open();
  // Passing 0 as the last argument sets the mode only: neither finished text appears and the
  // button keeps its input caption.
  show_mode(handle(), MODE_FINISHED, 0);
  EXPECT_EQ(dialog_mode, MODE_FINISHED);
  EXPECT_FALSE(dialog->find(IDC_FINISHED_TEXT)->visible);
  EXPECT_FALSE(dialog->find(IDC_NOTHING_TEXT)->visible);
  EXPECT_EQ(cp932_to_utf8(dialog->find(IDOK)->text), "送信");
}

// The edit limits bind only what is typed. Stored texts longer than them are shown whole, with the
// comment selected from start to end and the selection counted in characters.
TEST_F(RegistrationDialog, StoredTextsLongerThanTheLimitsAreShownWhole) {
  store_identity("とても長い登録名をここに",
                 "これはとても長いコメントで三十二バイトを超えます");
  open();
  EXPECT_EQ(dialog->find(IDC_NAME_EDIT)->text, player_identity.name);
  EXPECT_EQ(dialog->find(IDC_COMMENT_EDIT)->text, player_identity.comment);
  Control *comment = dialog->find(IDC_COMMENT_EDIT);
  EXPECT_EQ(comment->selection_start, 0u);
  EXPECT_EQ(comment->selection_end, cp932_character_count(comment->text));
  EXPECT_EQ(dialog->find(IDC_NAME_EDIT)->limit, (size_t)NAME_EDIT_LIMIT);
  EXPECT_EQ(comment->limit, (size_t)COMMENT_EDIT_LIMIT);
}

// Whatever the player types is what gets registered: the edits take no
// more bytes than the sequence reads (15 of name, 31 of comment), so no
// typed byte is dropped on the way.
TEST_F(RegistrationDialog, EveryTypedByteIsRegistered) {
  // The closed reply still lets the identity be saved at the start, so player_identity shows what
  // the edits held.
  serve({CHECK_CLOSED});
  open();
  // The name's limit is 15 bytes. The comment's 17 double-byte characters make 34 bytes; 15 of
  // them take 30, and a 16th would need 32, past the limit of 31, so type() reports the refusal.
  type_name("ABCDEFGHIJKLMNOP"); // 16: the last is refused
  renderer.click_into(IDC_COMMENT_EDIT);
  EXPECT_FALSE(renderer.type("あいうえおかきくけこさしすせそたち")) // 34 bytes
      << "the comment edit refuses what does not fit";
  EXPECT_EQ(dialog->find(IDC_NAME_EDIT)->text, "ABCDEFGHIJKLMNO");
  EXPECT_EQ(cp932_to_utf8(dialog->find(IDC_COMMENT_EDIT)->text),
            "あいうえおかきくけこさしすせそ");
  renderer.press(IDOK);
  EXPECT_STREQ(player_identity.name, "ABCDEFGHIJKLMNO");
  EXPECT_EQ(cp932_to_utf8(player_identity.comment), "あいうえおかきくけこさしすせそ");
}

// The block of an upload request, from its percent-encoded query.
std::string upload_block(const std::string &request) {
  // Decodes the consecutive %XX triples after "&data=". Decoding stops at the first character that
  // is not '%' or at the end of the request, so an unencoded byte shortens the block and the size
  // check below catches it. It returns empty if the key is missing.
  const std::string key = "&data=";
  size_t at = request.find(key);
  std::string block;
  if (at == std::string::npos)
    return block;
  for (size_t i = at + key.size(); i + 2 < request.size() && request[i] == '%'; i += 3)
    block += (char)std::stoi(request.substr(i + 1, 2), nullptr, 16);
  return block;
}

// Every way text enters the edits leaves the same bytes in zqhi.sav and on
// the wire: typed a key at a time, pasted in one piece, or loaded from
// zqhi.sav as the program's own text. A key or a paste stops at the limit
// (15 bytes of name, 31 of comment); the program's text is not cut, and
// the registration reads as much of it as the limit.
TEST_F(RegistrationDialog, EveryWayTextEntersLeavesTheSameBytes) {
  enum class Way { typed, pasted, loaded };
  const struct {
    const char *label;
    Way way;
  } ways[] = {{"typed", Way::typed}, {"pasted", Way::pasted}, {"loaded", Way::loaded}};
  // KEYS covers both typed and pasted text. Rows marked LOADED alone hold raw code page 932 bytes
  // written to zqhi.sav unconverted, because UTF-8 cannot express them.
  enum Ways { KEYS = 1, LOADED = 2, ALL = KEYS | LOADED };
  const struct {
    const char *label;
    int ways;
    std::string name, comment; // UTF-8; code page 932 bytes for LOADED alone
    const char *stored_name;   // UTF-8
    const char *stored_comment;
  } rows[] = {
      {"15 bytes with a fullwidth tilde", ALL, "ABCDEFGH～IJKLM", "コメント",
       "ABCDEFGH～IJKLM", "コメント"},
      {"control characters", ALL,
       "a\tb\x01"
       "c\rd\ne\x1b"
       "f\x7f",
       "x\r\ny", "abcdef", "xy"},
      {"longer than the limits", ALL, "一二三四五六七八九",
       "とても長いコメントを貼り付けてみるとどうなるか", "一二三四五六七",
       "とても長いコメントを貼り付けて"},
      {"a single byte still fits after a double byte that did not", KEYS,
       "ABCDEFGHIJKLMNあP", "コメント", "ABCDEFGHIJKLMNP", "コメント"},
      {"characters outside code page 932", KEYS, "한国語😀ab", "x😀y", "国語ab", "xy"},
      {"the yen sign is not a backslash", KEYS, "C:¥zq\\", "¥100", "C:zq\\", "100"},
      {"a pair that the code page does not map, a lone lead byte", LOADED,
       "ab\x85\x40"
       "cd",
       "x\x82", "abcd", "x"},
  };
  for (const auto &way : ways) {
    for (const auto &row : rows) {
      if (!(row.ways & (way.way == Way::loaded ? LOADED : KEYS)))
        continue;
      SCOPED_TRACE(std::string(way.label) + ", " + row.label);
      SetUp();
      write_file("zq.sav", good_record_file());
      serve({CHECK_OPEN, UPLOAD_ANSWER});
      // Loaded rows skip the edits: a 512-byte zqhi.sav is built by hand and read with
      // load_identity before open(), so the dialog starts from the program's own text, which can
      // be longer than the limits.
      if (way.way == Way::loaded) {
        bool bytes = row.ways == LOADED;
        std::string name = bytes ? row.name : sjis(row.name);
        std::string comment = bytes ? row.comment : sjis(row.comment);
        Bytes file(512, 0);
        memcpy(file.data(), name.data(), name.size());
        memcpy(file.data() + 256, comment.data(), comment.size());
        write_file("zqhi.sav", file);
        load_identity();
      }
      open();
      if (way.way != Way::loaded) {
        for (int id : {IDC_NAME_EDIT, IDC_COMMENT_EDIT}) {
          renderer.click_into(id);
          SendDlgItemMessageA(handle(), id, EM_SETSEL, 0, SELECT_TO_END);
          const std::string &text = id == IDC_NAME_EDIT ? row.name : row.comment;
          if (way.way == Way::typed)
            renderer.type(text);
          else
            renderer.paste(text);
        }
      }
      // With zq.sav present and an open check, the press makes exactly two requests, the check and
      // then the upload.
      renderer.press(IDOK);
      Bytes saved = read_file("zqhi.sav");
      ASSERT_EQ(saved.size(), 512u);
      EXPECT_EQ(std::string((const char *)saved.data()), sjis(row.stored_name));
      EXPECT_EQ(std::string((const char *)saved.data() + 256), sjis(row.stored_comment));
      std::vector<std::string> seen = peer->requests();
      ASSERT_EQ(seen.size(), 2u);
      std::string block = upload_block(seen[1]);
      // The saved file and the uploaded block must carry identical name and comment bytes, each
      // read up to its terminating zero.
      ASSERT_EQ(block.size(), (size_t)RANKING_BLOCK_SIZE);
      EXPECT_EQ(std::string(block.c_str() + BLOCK_NAME_OFFSET), sjis(row.stored_name));
      EXPECT_EQ(std::string(block.c_str() + BLOCK_COMMENT_OFFSET),
                sjis(row.stored_comment));
      end_row();
    }
  }
}

} // namespace

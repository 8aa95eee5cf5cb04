// The Win32 dialog subset on the headless renderer, with a recording
// dialog procedure: message flow, edit limits in bytes, reading texts,
// selections, the string table, wvsprintfA and the start-up rules for the
// command line.
#include "codepage.h"
#include "dialog_manager.h"
#include "headless_renderer.h"
#include "process_command_line.h"
#include "res/ranking_host.h"
#include "res/resource_ids.h"
#include "support/design_texts.h"
#include "win32_dialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// CP932 bytes of a UTF-8 text (the tests' texts all convert).
std::string sjis(const std::string &utf8) {
  // utf8_to_cp932 reports failure by its result; a failure is recorded here, but the partial text
  // is still returned.
  std::string out;
  EXPECT_TRUE(utf8_to_cp932(utf8, out)) << utf8;
  return out;
}

// The message number and wparam only; lparam is not kept.
struct Message {
  UINT message;
  WPARAM wparam;
};

// A dialog procedure that records what it gets and does what the test asks.
struct Recorder {
  // Messages in arrival order, limited to WM_SETCURSOR, WM_INITDIALOG and WM_COMMAND; the other
  // messages are never recorded.
  std::vector<Message> messages;
  // Stays true unless a test's on_init writes the renderer's state into it, so false means init
  // ran while nothing was yet shown.
  bool shown_at_init = true;
  // Returned for WM_INITDIALOG; InitDialogFocusFollowsItsResult shows TRUE hands the focus to the
  // first visible, enabled tab stop and FALSE leaves the procedure's own choice.
  INT_PTR init_result = FALSE;
  INT_PTR setcursor_result = FALSE;
  std::function<void(HWND)> on_init;
  std::function<void(HWND, WPARAM)> on_command;
} recorder;

// The message is recorded before its callback runs, so any commands a callback sets off are
// recorded after the message that caused them.
INT_PTR CALLBACK recording_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_SETCURSOR || message == WM_INITDIALOG || message == WM_COMMAND)
    recorder.messages.push_back({message, wparam});
  switch (message) {
  case WM_INITDIALOG:
    if (recorder.on_init)
      recorder.on_init(dialog);
    return recorder.init_result;
  case WM_COMMAND:
    if (recorder.on_command)
      recorder.on_command(dialog, wparam);
    return FALSE;
  case WM_SETCURSOR:
    // The procedure sets the wait cursor only when it also answers TRUE, which is how the TRUE row
    // in MouseMovesAskTheProcedureForTheCursor keeps it on screen.
    if (recorder.setcursor_result)
      SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    return recorder.setcursor_result;
  default:
    return FALSE;
  }
}

class Win32Layer : public ::testing::Test {
protected:
  // recorder is a single object shared by every test, so it is reset to its defaults before each
  // test; loops that run several rows reset it again for each row.
  void SetUp() override { recorder = Recorder(); }
  // Only a dialog still held is destroyed; tests that destroy their own dialog set the pointer
  // back to null so it is not destroyed twice.
  void TearDown() override {
    if (dialog)
      dialog_manager().destroy_dialog(dialog);
  }
  // Template 102 made and initialised, without a loop: the test drives it.
  HWND open() {
    // The template is looked up without a null check, so this depends on IDD_REGISTRATION being
    // present; creating the dialog runs WM_INITDIALOG through recording_proc before it returns.
    dialog = dialog_manager().create_dialog(*find_dialog_template(IDD_REGISTRATION),
                                            recording_proc, 0);
    return DialogManager::handle_of(dialog);
  }
  // The wparams of the WM_COMMAND messages in order, each a control id in the low word and a
  // notification code in the high word.
  std::vector<WPARAM> commands() const {
    std::vector<WPARAM> seen;
    for (const Message &m : recorder.messages)
      if (m.message == WM_COMMAND)
        seen.push_back(m.wparam);
    return seen;
  }
  std::string text_of(int id) const {
    char buffer[1024];
    GetWindowTextA(GetDlgItem(DialogManager::handle_of(dialog), id), buffer,
                   sizeof buffer);
    return buffer;
  }

  HeadlessRenderer renderer;
  Dialog *dialog = nullptr;
};

TEST_F(Win32Layer, DialogBoxRunsInitBeforeShowingAndReturnsTheEndDialogValue) {
  // Captures whether the renderer shows the dialog at the moment WM_INITDIALOG arrives, which must
  // be false.
  recorder.on_init = [this](HWND) { recorder.shown_at_init = renderer.shown(); };
  bool alive_after_end = false;
  recorder.on_command = [&](HWND window, WPARAM wparam) {
    if (wparam == MAKEWPARAM(IDCANCEL, BN_CLICKED)) {
      // EndDialog only marks the end: the controls must still be reachable right after it, inside
      // the same procedure call.
      EndDialog(window, 1234);
      // The dialog closes only once the procedure has returned.
      alive_after_end = GetDlgItem(window, IDC_STATUS) != nullptr;
    }
  };
  bool shown_in_loop = false;
  // This runs inside the dialog's loop, so pressing cancel there reaches on_command, which ends
  // the dialog with 1234.
  renderer.in_dialog([&] {
    shown_in_loop = renderer.shown();
    renderer.press(IDCANCEL);
  });
  INT_PTR result =
      DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_REGISTRATION),
                      nullptr, recording_proc, 0);
  EXPECT_EQ(result, 1234);
  EXPECT_FALSE(recorder.shown_at_init);
  EXPECT_TRUE(shown_in_loop);
  EXPECT_TRUE(alive_after_end);
  EXPECT_FALSE(renderer.stalled());
  ASSERT_FALSE(recorder.messages.empty());
  EXPECT_EQ(recorder.messages.front().message, (UINT)WM_INITDIALOG);
  // After DialogBoxParamA returns, the dialog is gone and no dialog is left active.
  EXPECT_EQ(dialog_manager().active_dialog(), nullptr);
}

TEST_F(Win32Layer, UnknownTemplateIsRefused) {
  // An id with no template gives -1, and the procedure is never called, so nothing is recorded.
  EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(999), nullptr,
                            recording_proc, 0),
            -1);
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(Win32Layer, ControlsComeFromTheTemplate) {
  HWND d = open();
  struct Row {
    int id;
    const char *text;
    bool visible;
  } rows[] = {
      {IDOK, "送信", true},
      {IDCANCEL, "ｷｬﾝｾﾙ", true},
      {IDC_FIXED_TEXT, "★☆ ミルカダ InternetRanking ☆★", true},
      {IDC_NAME_EDIT, "", false},
      {IDC_COMMENT_EDIT, "", false},
      {IDC_NAME_LABEL, "登録名", false},
      {IDC_COMMENT_LABEL, "コメント", false},
      {IDC_STATUS, "", true},
      {IDC_FINISHED_TEXT,
       "登録は終了しました。現在の記録は次の URL "
       "で見るこ\nとが出来ます。\n" RANKING_PAGE_TEXT "\n",
       false},
      {IDC_NOTHING_TEXT,
       "登録する記録データがありませんでした。現在の記録は\n次の URL "
       "で見ることが出来ます。\n" RANKING_PAGE_TEXT "\n",
       false},
  };
  // ShowWindow also shows each hidden control, but every control is checked only once, so that
  // change does not affect later rows.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.id);
    HWND control = GetDlgItem(d, row.id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(text_of(row.id), sjis(row.text));
    // ShowWindow answers whether the control was visible before.
    EXPECT_EQ(ShowWindow(control, SW_SHOW) != 0, row.visible);
  }
  char caption[64];
  GetWindowTextA(d, caption, sizeof caption);
  EXPECT_EQ(std::string(caption), sjis("ZQ InternetRanking登録"));
  EXPECT_EQ(GetDlgItem(d, 4242), nullptr);
}

// EnableWindow answers whether the window was disabled before, and
// ShowWindow whether it was visible; a handle of no window gives 0.
TEST_F(Win32Layer, ShowAndEnableAnswerTheStateBefore) {
  HWND d = open();
  HWND send = GetDlgItem(d, IDOK);
  ASSERT_NE(send, nullptr);
  // Traced: the button starts enabled, so the first disable returns FALSE; the second finds it
  // disabled and returns nonzero; enabling returns nonzero, enabling again FALSE. ShowWindow works
  // the same way with visibility: hiding a visible button is nonzero, hiding again FALSE, and
  // showing a hidden one FALSE.
  EXPECT_EQ(EnableWindow(send, FALSE), FALSE);
  EXPECT_NE(EnableWindow(send, FALSE), FALSE);
  EXPECT_NE(EnableWindow(send, TRUE), FALSE);
  EXPECT_EQ(EnableWindow(send, TRUE), FALSE);
  EXPECT_NE(ShowWindow(send, SW_HIDE), FALSE);
  EXPECT_EQ(ShowWindow(send, SW_HIDE), FALSE);
  EXPECT_EQ(ShowWindow(send, SW_SHOW), FALSE);
  EXPECT_EQ(EnableWindow(nullptr, FALSE), FALSE);
  EXPECT_EQ(ShowWindow(nullptr, SW_SHOW), FALSE);
}

TEST_F(Win32Layer, InitDialogFocusFollowsItsResult) {
  struct Row {
    const char *name;
    INT_PTR init_result;
    int focus_in_init; // 0: the procedure places no focus
    int expected_focus;
  } rows[] = {
      {"TRUE: the first visible, enabled tab stop", TRUE, 0, IDOK},
      {"FALSE: the procedure's own choice", FALSE, IDC_NAME_EDIT, IDC_NAME_EDIT},
      {"FALSE without a choice: no focus", FALSE, 0, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // The fixture's SetUp runs once for the whole test, so each row starts from a fresh recorder
    // here.
    recorder = Recorder();
    recorder.init_result = row.init_result;
    int focus_in_init = row.focus_in_init;
    // focus_in_init is copied into the lambda; the edit is shown first because edits start hidden
    // in the template.
    recorder.on_init = [focus_in_init](HWND d) {
      if (focus_in_init) {
        ShowWindow(GetDlgItem(d, focus_in_init), SW_SHOW);
        SetFocus(GetDlgItem(d, focus_in_init));
      }
    };
    open();
    // 0 stands for no focused control at all.
    EXPECT_EQ(dialog->focus ? dialog->focus->id : 0, row.expected_focus);
    // Each row destroys its own dialog and clears the pointer, so TearDown does not destroy it
    // again.
    dialog_manager().destroy_dialog(dialog);
    dialog = nullptr;
  }
}

// Disabled or hidden buttons send nothing; Enter goes to the focused button, or else to the
// default button IDOK; Escape and the close box send IDCANCEL even when the cancel button is
// disabled; a program-set text sends EN_CHANGE for an edit but nothing for a static.
TEST_F(Win32Layer, UserInputBecomesCommands) {
  struct Row {
    const char *name;
    std::function<void(HeadlessRenderer &, HWND)> act;
    std::vector<WPARAM> expected;
  } rows[] = {
      {"send button",
       [](HeadlessRenderer &r, HWND) { r.press(IDOK); },
       {MAKEWPARAM(IDOK, BN_CLICKED)}},
      {"cancel button",
       [](HeadlessRenderer &r, HWND) { r.press(IDCANCEL); },
       {MAKEWPARAM(IDCANCEL, BN_CLICKED)}},
      {"disabled button",
       [](HeadlessRenderer &r, HWND d) {
         EnableWindow(GetDlgItem(d, IDOK), FALSE);
         r.press(IDOK);
       },
       {}},
      {"hidden button",
       [](HeadlessRenderer &r, HWND d) {
         ShowWindow(GetDlgItem(d, IDOK), SW_HIDE);
         r.press(IDOK);
       },
       {}},
      {"Enter in an edit: the default button",
       [](HeadlessRenderer &r, HWND) {
         r.click_into(IDC_NAME_EDIT);
         r.press_enter();
       },
       {MAKEWPARAM(IDC_NAME_EDIT, EN_SETFOCUS), MAKEWPARAM(IDOK, BN_CLICKED)}},
      {"Enter with the cancel button focused",
       [](HeadlessRenderer &r, HWND d) {
         SetFocus(GetDlgItem(d, IDCANCEL));
         r.press_enter();
       },
       {MAKEWPARAM(IDCANCEL, BN_CLICKED)}},
      {"Enter with the default button disabled",
       [](HeadlessRenderer &r, HWND d) {
         EnableWindow(GetDlgItem(d, IDOK), FALSE);
         r.press_enter();
       },
       {}},
      {"Escape",
       [](HeadlessRenderer &r, HWND) { r.press_escape(); },
       {MAKEWPARAM(IDCANCEL, BN_CLICKED)}},
      {"Escape with the cancel button disabled",
       [](HeadlessRenderer &r, HWND d) {
         EnableWindow(GetDlgItem(d, IDCANCEL), FALSE);
         r.press_escape();
       },
       {MAKEWPARAM(IDCANCEL, BN_CLICKED)}},
      {"close box",
       [](HeadlessRenderer &r, HWND) { r.press_close_box(); },
       {MAKEWPARAM(IDCANCEL, BN_CLICKED)}},
      {"typing into an edit",
       [](HeadlessRenderer &r, HWND) {
         r.click_into(IDC_COMMENT_EDIT);
         r.type("ab");
       },
       {MAKEWPARAM(IDC_COMMENT_EDIT, EN_SETFOCUS),
        MAKEWPARAM(IDC_COMMENT_EDIT, EN_CHANGE),
        MAKEWPARAM(IDC_COMMENT_EDIT, EN_CHANGE)}},
      {"the program setting an edit's text",
       [](HeadlessRenderer &, HWND d) { SetDlgItemTextA(d, IDC_NAME_EDIT, "x"); },
       {MAKEWPARAM(IDC_NAME_EDIT, EN_CHANGE)}},
      {"focus moving between edits",
       [](HeadlessRenderer &r, HWND d) {
         SetFocus(GetDlgItem(d, IDC_NAME_EDIT));
         r.click_into(IDC_COMMENT_EDIT);
       },
       {MAKEWPARAM(IDC_NAME_EDIT, EN_SETFOCUS), MAKEWPARAM(IDC_NAME_EDIT, EN_KILLFOCUS),
        MAKEWPARAM(IDC_COMMENT_EDIT, EN_SETFOCUS)}},
      {"the program setting a static's text",
       [](HeadlessRenderer &, HWND d) { SetDlgItemTextA(d, IDC_STATUS, "x"); },
       {}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    recorder = Recorder();
    // Both edits are hidden in the template, so they are shown during init, before the rows click
    // into them or type.
    recorder.on_init = [](HWND d) {
      ShowWindow(GetDlgItem(d, IDC_NAME_EDIT), SW_SHOW);
      ShowWindow(GetDlgItem(d, IDC_COMMENT_EDIT), SW_SHOW);
    };
    HWND d = open();
    // Messages from creating the dialog are dropped, so only the commands caused by the row's
    // action are compared.
    recorder.messages.clear();
    row.act(renderer, d);
    EXPECT_EQ(commands(), row.expected);
    dialog_manager().destroy_dialog(dialog);
    dialog = nullptr;
  }
}

TEST_F(Win32Layer, MouseMovesAskTheProcedureForTheCursor) {
  struct Row {
    const char *name;
    INT_PTR procedure_result;
    int over; // 0: the dialog itself
    CursorShape expected;
  } rows[] = {
      {"FALSE over a button: the arrow", FALSE, IDOK, CursorShape::arrow},
      {"FALSE over the dialog: the arrow", FALSE, 0, CursorShape::arrow},
      {"FALSE over an edit: the edit's I-beam", FALSE, IDC_NAME_EDIT, CursorShape::ibeam},
      {"TRUE: the procedure's wait cursor stays", TRUE, IDOK, CursorShape::wait},
  };
  HWND d = open();
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    // A wait cursor is left on screen first, so the arrow and I-beam rows prove the renderer
    // replaces a stale cursor when the procedure answers FALSE.
    SetCursor(LoadCursorA(nullptr, IDC_WAIT)); // a stale cursor, as after a lock
    recorder.messages.clear();
    recorder.setcursor_result = row.procedure_result;
    renderer.move_mouse_over(row.over);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].message, (UINT)WM_SETCURSOR);
    // For WM_SETCURSOR the wparam is the handle of the window under the mouse: the control for a
    // nonzero id, the dialog itself for 0.
    Window *over = row.over ? static_cast<Window *>(dialog->find(row.over)) : dialog;
    EXPECT_EQ(recorder.messages[0].wparam, (WPARAM)DialogManager::handle_of(over));
    EXPECT_EQ(renderer.cursor(), row.expected);
  }
  (void)d;
}

TEST_F(Win32Layer, SetCursorShowsAtOnceAndAnswersThePreviousCursor) {
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
  ASSERT_NE(arrow, nullptr);
  ASSERT_NE(wait, nullptr);
  EXPECT_NE(arrow, wait);
  SetCursor(arrow);
  // SetCursor shows the new cursor at once and returns the one shown before it.
  EXPECT_EQ(SetCursor(wait), arrow);
  EXPECT_EQ(renderer.cursor(), CursorShape::wait);
  // System cursors come only with a null instance; asking the program's module for IDC_WAIT gives
  // null.
  EXPECT_EQ(LoadCursorA(GetModuleHandleA(nullptr), IDC_WAIT), nullptr);
}

// Traced limits: eight double-byte characters need 16 bytes against 15, so the eighth is refused;
// after seven (14 bytes) one single byte still fits. With limit 31 and コメント (8 bytes), the paste
// fits 11 more characters (22 bytes, total 30) and the next would make 32. A paste that drops
// characters counts one refusal however many it drops, but still answers true.
TEST_F(Win32Layer, EditLimitsCountBytesAndBoundOnlyTheUser) {
  struct Row {
    const char *name;
    WPARAM limit;
    const char *program_text; // set with SetDlgItemTextA, UTF-8
    bool select_all;
    const char *typed; // UTF-8, one key at a time
    const char *pasted;
    const char *expected; // UTF-8
    bool all_taken;
    unsigned long refusals; // keys refused, or a paste cut
  } rows[] = {
      {"double-byte characters count two", 15, "", false, "あいうえおかきく", nullptr,
       "あいうえおかき", false, 1},
      {"a single byte still fits after seven", 15, "あいうえおかき", false, "xy", nullptr,
       "あいうえおかきx", false, 1},
      {"a double byte does not fit into one byte", 15, "abcdefghijklmn", false, "あ",
       nullptr, "abcdefghijklmn", false, 1},
      {"half-width katakana are single bytes", 15, "", false, "ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀ", nullptr,
       "ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿ", false, 1},
      {"a paste takes the whole characters that fit", 31, "コメント", false, nullptr,
       "とても長いコメントを貼り付けてみるとどうなるか", "コメントとても長いコメントを貼",
       true, 1},
      {"characters without a code point are refused", 31, "", false, "a😀b한c", nullptr,
       "abc", false, 2},
      {"a paste leaves them out", 31, "", false, nullptr, "a😀b한c", "abc", true, 1},
      {"backslash stays a backslash", 31, "", false, "C:\\zq", nullptr, "C:\\zq", true,
       0},
      {"the program may set a longer text", 15, "とても長い登録名をここに入れる", false,
       "x", nullptr, "とても長い登録名をここに入れる", false, 1},
      {"typing over a selection frees its bytes", 15, "とても長い登録名をここに入れる",
       true, "名前", nullptr, "名前", true, 0},
      {"a refused character leaves the selection", 15, "名前", true, "😀", nullptr, "名前",
       false, 1},
  };
  recorder.on_init = [](HWND d) { ShowWindow(GetDlgItem(d, IDC_NAME_EDIT), SW_SHOW); };
  HWND d = open();
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // The limit in wparam counts bytes of CP932 text, not characters.
    SendDlgItemMessageA(d, IDC_NAME_EDIT, EM_LIMITTEXT, row.limit, 0);
    SetDlgItemTextA(d, IDC_NAME_EDIT, sjis(row.program_text).c_str());
    // A position past the text is clamped to the end, so 0x1000100 for both puts the caret at the
    // end with nothing selected, and a start of 0 selects the whole text.
    SendDlgItemMessageA(d, IDC_NAME_EDIT, EM_SETSEL, row.select_all ? 0 : 0x1000100,
                        0x1000100);
    SetFocus(GetDlgItem(d, IDC_NAME_EDIT));
    // The refusal count only grows across rows, so the difference is this row's share.
    unsigned long refused_before = dialog_manager().refused_input_count();
    bool taken = row.typed ? renderer.type(row.typed) : renderer.paste(row.pasted);
    EXPECT_EQ(taken, row.all_taken);
    EXPECT_EQ(dialog_manager().refused_input_count() - refused_before, row.refusals);
    EXPECT_EQ(text_of(IDC_NAME_EDIT), sjis(row.expected));
  }
}

// The count includes the NUL, so at most count - 1 bytes come back: count 5 leaves 4 bytes, enough
// for あい; count 4 leaves 3 bytes, so い would be split and only あ stays; count 1 leaves none.
TEST_F(Win32Layer, GetWindowTextCutsWithoutHalfCharacters) {
  struct Row {
    const char *text; // UTF-8
    int count;
    const char *expected; // UTF-8
  } rows[] = {
      {"あいう", 7, "あいう"},
      {"あいう", 6, "あい"},
      {"あいう", 5, "あい"},
      {"あいう", 4, "あ"},
      {"abあ", 4, "ab"},
      {"abあ", 5, "abあ"},
      {"ab", 1, ""},
      {"ｱｲｳ", 3, "ｱｲ"},
      // A name of sixteen bytes read with a count of 16 (15 bytes): the
      // last character would be cut in half and is dropped.
      {"あいうえおかきく", 16, "あいうえおかき"},
  };
  HWND d = open();
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.text) + " / " + std::to_string(row.count));
    SetDlgItemTextA(d, IDC_STATUS, sjis(row.text).c_str());
    char buffer[64];
    // Filling with 'Z' makes a missing terminator show up in the comparison.
    memset(buffer, 'Z', sizeof buffer);
    int length = GetWindowTextA(GetDlgItem(d, IDC_STATUS), buffer, row.count);
    EXPECT_EQ(std::string(buffer), sjis(row.expected));
    EXPECT_EQ(length, (int)strlen(buffer));
  }
  // A count of 0 writes nothing, not even a NUL, and returns 0.
  char untouched[4] = "abc";
  EXPECT_EQ(GetWindowTextA(GetDlgItem(d, IDC_STATUS), untouched, 0), 0);
  EXPECT_STREQ(untouched, "abc");
}

// The edges of the two lead-byte ranges of code page 932, 0x81-0x9F and
// 0xE0-0xFC, each with a byte outside beside it. A character that starts
// with a lead byte takes two bytes; any other byte is a character of its
// own, also one that the code page leaves unassigned (0x80, 0xA0, 0xFD).
//  - Edit: the first character selected and typed over with a character of
//    the same width, under a limit that leaves no other room: the whole
//    selected character goes, and the new one fits.
//  - Cut: the character after 14 bytes, read back 15 bytes at most (the
//    registration's read of the name): a two-byte one is left out whole.
TEST_F(Win32Layer, LeadByteEdgesInEditLimitsAndCuts) {
  struct Row {
    unsigned char byte;
    const char *character; // CP932 bytes
    const char *meaning;
    const char *typed; // UTF-8, as wide as character
  } rows[] = {
      {0x80, "\x80", "unassigned", "ｱ"}, {0x81, "\x81\x40", "ideographic space", "あ"},
      {0x9F, "\x9F\x40", "檗", "あ"},    {0xA0, "\xA0", "unassigned", "ｱ"},
      {0xDF, "\xDF", "ﾟ", "ｱ"},          {0xE0, "\xE0\x40", "漾", "あ"},
      {0xFC, "\xFC\x40", "髜", "あ"},    {0xFD, "\xFD", "unassigned", "ｱ"},
  };
  recorder.on_init = [](HWND d) { ShowWindow(GetDlgItem(d, IDC_NAME_EDIT), SW_SHOW); };
  HWND d = open();
  HWND edit = GetDlgItem(d, IDC_NAME_EDIT);
  constexpr int NAME_READ_COUNT = 16; // 15 bytes and the NUL
  const std::string first_bytes = "abcdefghijklmn";
  for (const Row &row : rows) {
    char label[64];
    snprintf(label, sizeof label, "first byte 0x%02X (%s)", row.byte, row.meaning);
    SCOPED_TRACE(label);
    const std::string character = row.character;
    const bool double_byte = character.size() == 2;

    // The limit is set to the text's own size, so the only room for the typed character is what
    // the selected first character frees; EM_SETSEL 0, 1 selects it as one character even when it
    // takes two bytes.
    const std::string text = character + "zz";
    SetDlgItemTextA(d, IDC_NAME_EDIT, text.c_str());
    SendDlgItemMessageA(d, IDC_NAME_EDIT, EM_LIMITTEXT, text.size(), 0);
    SendDlgItemMessageA(d, IDC_NAME_EDIT, EM_SETSEL, 0, 1);
    SetFocus(edit);
    EXPECT_TRUE(renderer.type(row.typed)) << "the typed character was refused";
    EXPECT_EQ(text_of(IDC_NAME_EDIT), sjis(row.typed) + "zz");

    // The character sits after 14 bytes: a two-byte one would take bytes 15 and 16, past the
    // 15-byte read, so it is left out; a single-byte one is the 15th byte and fits.
    const std::string name = first_bytes + character + "z";
    SetDlgItemTextA(d, IDC_NAME_EDIT, name.c_str());
    char buffer[64];
    memset(buffer, 'Z', sizeof buffer);
    int length = GetWindowTextA(edit, buffer, NAME_READ_COUNT);
    EXPECT_EQ(std::string(buffer), double_byte ? first_bytes : first_bytes + character);
    EXPECT_EQ(length, (int)strlen(buffer));
  }
}

TEST_F(Win32Layer, SelectionPositionsAreCharactersClampedToTheText) {
  struct Row {
    long long start, end;
    size_t expected_start, expected_end;
  } rows[] = {
      {0, 0x1000100, 0, 6}, {2, 4, 2, 4},   {4, 2, 2, 4},
      {0, -1, 0, 6},        {10, 20, 6, 6}, {3, 3, 3, 3},
  };
  HWND d = open();
  // "日本語abc" is 9 bytes but 6 characters, so 6 is the end position every clamped row expects.
  SetDlgItemTextA(d, IDC_NAME_EDIT, sjis("日本語abc").c_str());
  Control *edit = dialog->find(IDC_NAME_EDIT);
  for (const Row &row : rows) {
    SCOPED_TRACE(std::to_string(row.start) + "," + std::to_string(row.end));
    // Positions count characters: start and end given in reverse order are swapped, an end of -1
    // means the end of the text, and positions past the end are clamped to 6.
    SendDlgItemMessageA(d, IDC_NAME_EDIT, EM_SETSEL, (WPARAM)row.start, (LPARAM)row.end);
    EXPECT_EQ(edit->selection_start, row.expected_start);
    EXPECT_EQ(edit->selection_end, row.expected_end);
  }
  // -1 as the start takes the selection away.
  SendDlgItemMessageA(d, IDC_NAME_EDIT, EM_SETSEL, 1, 5);
  // With -1 as the start, start and end come out equal, so nothing is selected.
  SendDlgItemMessageA(d, IDC_NAME_EDIT, EM_SETSEL, (WPARAM)-1, 0);
  EXPECT_EQ(edit->selection_start, edit->selection_end);
}

TEST(StringTable, TextsComeInCodePage932WithTheirByteCounts) {
  for (const DesignString &entry : DESIGN_STRING_TABLE) {
    SCOPED_TRACE(entry.id);
    char buffer[1024];
    int length = LoadStringA(GetModuleHandleA(nullptr), entry.id, buffer, sizeof buffer);
    EXPECT_EQ(length, (int)entry.bytes);
    EXPECT_EQ(strlen(buffer), entry.bytes);
    // No text of the string table contains '%'.
    EXPECT_EQ(strchr(buffer, '%'), nullptr);
  }
  char done[16];
  LoadStringA(GetModuleHandleA(nullptr), IDS_DONE, done, sizeof done);
  EXPECT_STREQ(done, "\x92\xca\x90\x4d\x8a\xae\x97\xb9"); // 通信完了
  char failed[1024];
  LoadStringA(GetModuleHandleA(nullptr), IDS_FAILED, failed, sizeof failed);
  EXPECT_NE(strstr(failed, "URL " RANKING_PAGE_TEXT " "), nullptr);
  // The failed text must keep a run of six blanks before a newline.
  EXPECT_NE(strstr(failed, "      \n"), nullptr);
}

// The size includes the NUL: IDS_DONE with 9 gives all 8 bytes, with 8 gives 7 bytes and so 3
// characters, with 2 gives none. The caption's ASCII part is 18 bytes, so size 20 leaves 19, too
// few for 登, while 21 leaves 20, which takes it.
TEST(StringTable, LoadStringCutsToTheBufferAtACharacterBoundary) {
  struct Row {
    UINT id;
    int size;
    const char *expected; // UTF-8
  } rows[] = {
      {IDS_DONE, 9, "通信完了"},
      {IDS_DONE, 8, "通信完"},
      {IDS_DONE, 4, "通"},
      {IDS_DONE, 2, ""},
      {IDS_CAPTION, 20, "ZQ InternetRanking"},
      {IDS_CAPTION, 21, "ZQ InternetRanking登"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::to_string(row.id) + "/" + std::to_string(row.size));
    char buffer[64];
    int length = LoadStringA(GetModuleHandleA(nullptr), row.id, buffer, row.size);
    EXPECT_EQ(std::string(buffer), sjis(row.expected));
    EXPECT_EQ(length, (int)strlen(buffer));
  }
  // An id not in the table returns 0 and still writes an empty string into the buffer.
  char buffer[8] = "x";
  EXPECT_EQ(LoadStringA(GetModuleHandleA(nullptr), 4242, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
}

std::string format(const char *pattern, ...) {
  // Larger than the 1024-byte output that wvsprintfA stops at, plus its terminator, so a long
  // result cannot overrun the buffer.
  char buffer[1100];
  va_list arguments;
  va_start(arguments, pattern);
  int length = wvsprintfA(buffer, pattern, arguments);
  va_end(arguments);
  // The returned length must equal the bytes written before the terminator.
  EXPECT_EQ(length, (int)strlen(buffer));
  return buffer;
}

TEST(Wvsprintf, IntegerConversions) {
  struct Row {
    const char *pattern;
    int value;
    const char *expected;
  } rows[] = {
      {"%d", -42, "-42"},
      {"%i", 7, "7"},
      {"%u", -1, "4294967295"},
      {"%x", 255, "ff"},
      {"%X", 255, "FF"},
      {"%#x", 255, "0xff"},
      {"%05d", -42, "-0042"},
      {"%-5d|", 42, "42   |"},
      {"%5d", 42, "   42"},
      {"%.3d", 7, "007"},
      {"%ld", -2, "-2"},
      {"%hd", 65535, "-1"},
      {"%hu", 65537, "1"},
      {"%02d:%%", 5, "05:%"},
      {"[%c]", 'Q', "[Q]"},
      {"%3c", 'a', "  a"},
      {"%d", INT32_MIN, "-2147483648"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.pattern);
    EXPECT_EQ(format(row.pattern, row.value), row.expected);
  }
}

TEST(Wvsprintf, StringConversions) {
  struct Row {
    const char *pattern;
    const char *value;
    const char *expected;
  } rows[] = {
      {"%s", "abc", "abc"},
      {"<%5s>", "ab", "<   ab>"},
      {"<%-5s>", "ab", "<ab   >"},
      {"%.2s", "abcdef", "ab"},
      {"%s", nullptr, "(null)"},
      {"a%sb", "", "ab"},
      {"%s", "\x92\xca\x90\x4d", "\x92\xca\x90\x4d"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.pattern);
    EXPECT_EQ(format(row.pattern, row.value), row.expected);
  }
  EXPECT_EQ(format("%s=%d, %c", "n", 3, 'z'), "n=3, z");
}

TEST(Wvsprintf, StopsAfter1024Bytes) {
  std::string long_text(2000, 'x');
  // The first %s alone fills the 1024 bytes, so "tail" never appears.
  std::string out = format("%s%s", long_text.c_str(), "tail");
  EXPECT_EQ(out, std::string(1024, 'x'));
}

// An unquoted name ends at the first blank or control byte; a quoted one ends at its closing
// quote, and any bytes right after that quote stay. A lead byte takes the next byte as its trail,
// so a 0x5C trail is no separator, and a lead byte before the quote swallows it, leaving the quote
// unclosed, so the whole line counts as the name.
TEST(CommandLine, StartUpTakesTheProgramNameOff) {
  struct Row {
    const char *name;
    const char *line;
    const char *expected;
  } rows[] = {
      {"plain name", "zq-register -l -p8080", "-l -p8080"},
      {"blanks and tabs after the name", "zq-register \t  -hproxy", "-hproxy"},
      {"control bytes after the name", "zq\x01\x02\x1f-l", "-l"},
      {"name only", "zq-register", ""},
      {"empty line", "", ""},
      {"line starting with a blank", "  -l", "-l"},
      {"quoted name with blanks", "\"/opt/zq tools/zq-register\" -l", "-l"},
      {"bytes right after the closing quote stay", "\"a b\"c -l", "c -l"},
      {"quote without its end: the whole line", "\"zq-register -l", ""},
      {"a trail byte 0x5C is stepped over", "\"\x95\x5c\" -l", "-l"},
      {"a lead byte before the quote takes it as its trail", "\"\x81\" -l", ""},
      {"a lead byte at the end of the line", "\"\x81", ""},
      {"double-byte name unquoted", "\x83\x5a\x81\x5b\x83\x75 -l", "-l"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(command_line_after_program_name(row.line), row.expected);
  }
}

// set_process_arguments replaces the arguments for each row; arguments with blanks or empty ones
// are quoted, text is converted to code page 932, and characters it lacks become '?'.
TEST(CommandLine, GetCommandLineRebuildsArgvWithQuotes) {
  struct Row {
    const char *name;
    std::vector<const char *> argv;
    const char *expected;
  } rows[] = {
      {"plain",
       {"/usr/bin/zq-register", "-l", "-p8080"},
       "/usr/bin/zq-register -l -p8080"},
      {"blanks quoted",
       {"/opt/zq tools/zq-register", "-h", "a b"},
       "\"/opt/zq tools/zq-register\" -h \"a b\""},
      {"empty argument quoted", {"zq", ""}, "zq \"\""},
      {"Japanese in code page 932", {"zq", "名前"}, "zq \x96\xbc\x91\x4f"},
      {"what the code page lacks becomes ?", {"zq", "a😀"}, "zq a?"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    set_process_arguments((int)row.argv.size(), row.argv.data());
    EXPECT_STREQ(GetCommandLineA(), row.expected);
  }
  const char *quoted[] = {"/opt/zq tools/zq-register", "-l"};
  // A quoted program path made from argv is taken off again whole, leaving only the arguments.
  set_process_arguments(2, quoted);
  EXPECT_STREQ(command_line_after_program_name(GetCommandLineA()), "-l");
}

// Every expected value matches units times the base unit, divided by 4 across and by 8 down,
// rounded to nearest with halves up: 187·7/4 = 327.25 gives 327, 126·13/8 = 204.75 gives 205,
// 74·7/4 = 129.5 gives 130.
TEST(DialogUnits, BaseUnitsOfSevenAndThirteenGiveTheDialogsPixelSize) {
  struct Row {
    int x, y, cx, cy;
    PixelRect expected;
  } rows[] = {
      {0, 0, 187, 126, {0, 0, 327, 205}},
      {74, 103, 50, 14, {130, 167, 88, 23}},
      {7, 24, 173, 40, {12, 39, 303, 65}},
  };
  for (const Row &row : rows) {
    PixelRect r = dialog_units_to_pixels(row.x, row.y, row.cx, row.cy, 7, 13);
    EXPECT_EQ(r.x, row.expected.x);
    EXPECT_EQ(r.y, row.expected.y);
    EXPECT_EQ(r.width, row.expected.width);
    EXPECT_EQ(r.height, row.expected.height);
  }
}

} // namespace

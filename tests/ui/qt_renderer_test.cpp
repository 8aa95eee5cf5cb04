// The Qt renderer under the offscreen platform: the dialog's geometry in
// dialog units of its font, the program's icon, the keys and the close box,
// byte limits with Japanese input-method text, the parentless message box,
// the wait cursor while an exchange runs, screenshots of the dialog's
// arrangements (written to SCREENSHOT_DIR), and what a screen reader
// finds through Qt's accessibility interface.
#include "app/dialog.h"
#include "app/launch_options.h"
#include "app/registration.h"
#include "codepage.h"
#include "dialog_manager.h"
#include "files/identity.h"
#include "loopback_peer.h"
#include "qt_renderer.h"
#include "res/resource_ids.h"
#include "support/build_paths.h"
#include "support/program_state.h"
#include "support/test_files.h"
#include "win32_dialog.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// A step of a script: what it does, and when it is ready to run. By
// default a step waits until the step before it has returned; a step meant
// to run inside a nested loop (a message box's, a socket wait's) names the
// condition that shows it is there. A step that is not ready waits for the
// loop's next round.
struct Step {
  std::function<void()> act;
  std::function<bool()> ready;
  template <class F> Step(F f) : act(std::move(f)) {}
  Step(std::function<bool()> r, std::function<void()> a)
      : act(std::move(a)), ready(std::move(r)) {}
};

std::string sjis(const std::string &utf8) {
  std::string out;
  EXPECT_TRUE(utf8_to_cp932(utf8, out));
  return out;
}

// Runs template 102 with procedure, the steps one after another from
// whichever event loop runs. A last step ends a dialog that the steps left
// open.
INT_PTR run_dialog(DLGPROC procedure, std::vector<Step> steps) {
  auto queue = std::make_shared<std::vector<Step>>(std::move(steps));
  queue->push_back([] {
    if (Dialog *left = dialog_manager().active_dialog()) {
      ADD_FAILURE() << "the steps left the dialog open";
      for (MessageBoxState *box : dialog_manager().message_boxes())
        dialog_manager().answer_message_box(*box, IDOK);
      EndDialog(DialogManager::handle_of(left), -99);
    }
  });
  // Steps still scheduled when the dialog has ended belong to no dialog.
  auto alive = std::make_shared<bool>(true);
  auto previous_done = std::make_shared<bool>(true);
  auto next = std::make_shared<std::function<void(size_t)>>();
  std::weak_ptr<std::function<void(size_t)>> weak_next = next;
  *next = [queue, weak_next, alive, previous_done](size_t i) {
    if (!*alive || i >= queue->size())
      return;
    const Step &step = (*queue)[i];
    bool ready = step.ready ? step.ready() : *previous_done;
    QTimer::singleShot(0, [weak_next, i, ready] {
      if (auto run = weak_next.lock())
        (*run)(ready ? i + 1 : i);
    });
    if (ready) {
      *previous_done = false;
      step.act();
      *previous_done = true;
    }
  };
  QTimer::singleShot(0, [next] { (*next)(0); });
  INT_PTR result =
      DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_REGISTRATION),
                      nullptr, procedure, 0);
  *alive = false;
  return result;
}

bool while_busy() {
  return busy_count != 0;
}
bool when_idle() {
  return busy_count == 0;
}
bool message_box_open() {
  return !dialog_manager().message_boxes().empty();
}

std::vector<WPARAM> commands;
std::function<void(HWND, WPARAM)> on_command;

// Shows the edits, focuses the name edit, records commands.
INT_PTR CALLBACK recording_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
  case WM_INITDIALOG:
    for (int id : {IDC_NAME_EDIT, IDC_COMMENT_EDIT, IDC_NAME_LABEL, IDC_COMMENT_LABEL})
      ShowWindow(GetDlgItem(dialog, id), SW_SHOW);
    SetFocus(GetDlgItem(dialog, IDC_NAME_EDIT));
    return FALSE;
  case WM_COMMAND:
    if (HIWORD(wparam) == BN_CLICKED)
      commands.push_back(wparam);
    if (on_command)
      on_command(dialog, wparam);
    return FALSE;
  default:
    return FALSE;
  }
}

class QtRendererTest : public ::testing::Test {
public:
  void SetUp() override {
    commands.clear();
    on_command = nullptr;
    reset_program_state();
    strcpy(launch_options.host, "127.0.0.1");
    launch_options.port = LoopbackPeer::closed_port();
  }
  Dialog &dialog() const { return *dialog_manager().active_dialog(); }
  QWidget *widget(int id) const {
    Dialog &d = dialog();
    return renderer.widget_of(id ? static_cast<Window &>(*d.find(id)) : d);
  }
  QLineEdit *edit(int id) const { return static_cast<QLineEdit *>(widget(id)); }
  static void commit(QWidget *target, const QString &text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(target, &event);
  }
  void screenshot(const char *name) const {
    QDir().mkpath(SCREENSHOT_DIR);
    QPixmap image = widget(0)->grab();
    EXPECT_TRUE(image.save(QString(SCREENSHOT_DIR) + "/" + name + ".png")) << name;
  }

  ScratchDirectory scratch;
  QtRenderer renderer;
};

TEST_F(QtRendererTest, LayoutFollowsDialogUnitsOfIPAPGothic) {
  struct Row {
    int id;
    QRect expected;
  } rows[] = {
      {IDOK, {130, 167, 88, 23}},          {IDCANCEL, {224, 167, 88, 23}},
      {IDC_NAME_EDIT, {12, 128, 112, 23}}, {IDC_COMMENT_EDIT, {131, 128, 173, 23}},
      {IDC_STATUS, {12, 39, 303, 65}},     {IDC_FINISHED_TEXT, {12, 81, 303, 49}},
  };
  run_dialog(recording_proc, {[&] {
               EXPECT_EQ(renderer.base_unit_x(), 7);
               EXPECT_EQ(renderer.base_unit_y(), 13);
               QWidget *window = widget(0);
               EXPECT_EQ(window->size(), QSize(327, 205));
               EXPECT_EQ(window->pos(), QPoint(0, 0));
               EXPECT_TRUE(window->isVisible());
               EXPECT_EQ(window->font().family(), "IPAPGothic");
               EXPECT_EQ(window->windowTitle(), "ZQ InternetRanking登録");
               EXPECT_FALSE(window->windowIcon().isNull());
               EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
               for (const Row &row : rows) {
                 SCOPED_TRACE(row.id);
                 EXPECT_EQ(widget(row.id)->geometry(), row.expected);
               }
               auto *status = static_cast<QLabel *>(widget(IDC_STATUS));
               EXPECT_TRUE(status->alignment() & Qt::AlignHCenter);
               EXPECT_TRUE(status->wordWrap());
               EXPECT_TRUE(static_cast<QPushButton *>(widget(IDOK))->isDefault());
               EndDialog(DialogManager::handle_of(&dialog()), 0);
             }});
}

// The window carries the program's icon in both sizes, colours and
// transparency as drawn (setup_icon_32.xpm and setup_icon_16.xpm).
TEST_F(QtRendererTest, DialogWindowCarriesTheProgramIcon) {
  run_dialog(
      recording_proc,
      {[&] {
         QIcon icon = widget(0)->windowIcon();
         ASSERT_TRUE(icon.availableSizes().contains(QSize(32, 32)));
         ASSERT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
         QImage large = icon.pixmap(QSize(32, 32)).toImage();
         EXPECT_EQ(large.pixel(12, 2), 0xFF808080u);  // grey crown
         EXPECT_EQ(large.pixel(20, 14), 0xFFFF0000u); // red hand
         EXPECT_EQ(qAlpha(large.pixel(0, 0)), 0);
         QImage small = icon.pixmap(QSize(16, 16)).toImage();
         EXPECT_EQ(small.pixel(13, 0), 0xFFFFFF00u); // yellow star
         EXPECT_EQ(qAlpha(small.pixel(0, 15)), 0);
       },
       [] { EndDialog(DialogManager::handle_of(dialog_manager().active_dialog()), 0); }});
}

TEST_F(QtRendererTest, KeysAndTheCloseBoxBecomeCommands) {
  struct Row {
    const char *name;
    std::function<void(QtRendererTest &)> act;
    std::vector<WPARAM> expected;
  } rows[] = {
      {"Enter in the name edit",
       [](QtRendererTest &t) { QTest::keyClick(t.edit(IDC_NAME_EDIT), Qt::Key_Return); },
       {IDOK}},
      {"keypad Enter",
       [](QtRendererTest &t) {
         QTest::keyClick(t.edit(IDC_NAME_EDIT), Qt::Key_Enter, Qt::KeypadModifier);
       },
       {IDOK}},
      {"Escape",
       [](QtRendererTest &t) { QTest::keyClick(t.edit(IDC_NAME_EDIT), Qt::Key_Escape); },
       {IDCANCEL}},
      {"the close box",
       [](QtRendererTest &t) { EXPECT_FALSE(t.widget(0)->close()); },
       {IDCANCEL}},
      {"a click on the send button",
       [](QtRendererTest &t) { QTest::mouseClick(t.widget(IDOK), Qt::LeftButton); },
       {IDOK}},
      {"a click on a disabled button",
       [](QtRendererTest &t) {
         EnableWindow(GetDlgItem(DialogManager::handle_of(&t.dialog()), IDCANCEL), FALSE);
         QTest::mouseClick(t.widget(IDCANCEL), Qt::LeftButton);
       },
       {}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    commands.clear();
    run_dialog(recording_proc, {[&] { row.act(*this); },
                                [&] {
                                  EXPECT_TRUE(widget(0)->isVisible());
                                  EndDialog(DialogManager::handle_of(&dialog()), 0);
                                }});
    EXPECT_EQ(commands, row.expected);
  }
}

// Input is bound by the byte limit and the code page; each input that an
// edit refuses, whole or in part, is signalled once (the renderer beeps).
TEST_F(QtRendererTest, InputMethodTextIsBoundByTheByteLimit) {
  struct Row {
    const char *name;
    int limit;
    const char *program_text;
    std::vector<QString> commits;
    const char *expected;
    unsigned long refusals;
    bool typed = false; // the commits as key presses, not input-method text
  } rows[] = {
      {"double-byte characters count two",
       15,
       "",
       {"あいうえおかきく"},
       "あいうえおかき",
       1},
      {"one more single byte fits, then nothing",
       15,
       "",
       {"あいうえおかき", "x", "y", "ア"},
       "あいうえおかきx",
       2},
      {"characters without a code point are refused",
       31,
       "",
       {"a", "😀", "한", "b"},
       "ab",
       2},
      {"a commit is cut to whole characters", 5, "", {"abあい"}, "abあ", 1},
      {"the program's longer text stays",
       15,
       "とても長い登録名をここに",
       {"x"},
       "とても長い登録名をここに",
       1},
      {"input that fits", 15, "", {"ゆうき", "x"}, "ゆうきx", 0},
      {"keys past the limit", 4, "", {"abcdef"}, "abcd", 2, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    run_dialog(
        recording_proc, {[&] {
          HWND d = DialogManager::handle_of(&dialog());
          SendDlgItemMessageA(d, IDC_NAME_EDIT, EM_LIMITTEXT, (WPARAM)row.limit, 0);
          SetDlgItemTextA(d, IDC_NAME_EDIT, sjis(row.program_text).c_str());
          SendDlgItemMessageA(d, IDC_NAME_EDIT, EM_SETSEL, SELECT_TO_END, SELECT_TO_END);
          unsigned long refused_before = dialog_manager().refused_input_count();
          for (const QString &text : row.commits)
            if (row.typed)
              QTest::keyClicks(edit(IDC_NAME_EDIT), text);
            else
              commit(edit(IDC_NAME_EDIT), text);
          EXPECT_EQ(dialog_manager().refused_input_count() - refused_before,
                    row.refusals);
          char buffer[64];
          GetWindowTextA(GetDlgItem(d, IDC_NAME_EDIT), buffer, sizeof buffer);
          EXPECT_EQ(std::string(buffer), sjis(row.expected));
          EXPECT_EQ(edit(IDC_NAME_EDIT)->text(), QString::fromUtf8(row.expected));
          EndDialog(d, 0);
        }});
  }
}

// The identity loaded from zqhi.sav is shown as typing would leave it,
// without the limit's cut: control characters and a pair that code page
// 932 does not map are not shown, and so not registered either.
TEST_F(QtRendererTest, TheLoadedIdentityIsShownAsTypingWouldLeaveIt) {
  strcpy(player_identity.name, "a\tb\x85\x40"
                               "c\r\n");
  strcpy(player_identity.comment,
         ("\x1b" + sjis("とても長いコメントで三十一バイトを超える")).c_str());
  remove("zqhi.sav");
  run_dialog(
      dialog_proc,
      {[&] {
         EXPECT_EQ(edit(IDC_NAME_EDIT)->text(), "abc");
         EXPECT_EQ(edit(IDC_COMMENT_EDIT)->text(),
                   QString::fromUtf8("とても長いコメントで三十一バイトを超える"));
         QTest::mouseClick(widget(IDOK), Qt::LeftButton);
       },
       {when_idle, [&] { QTest::keyClick(edit(IDC_NAME_EDIT), Qt::Key_Escape); }}});
  Bytes file = read_file("zqhi.sav");
  ASSERT_EQ(file.size(), 512u);
  EXPECT_EQ(std::string((const char *)file.data()), "abc");
  EXPECT_EQ(std::string((const char *)file.data() + 256),
            sjis("とても長いコメントで三十一バイ"));
}

TEST_F(QtRendererTest, TheProgramsLongerTextCanStillBeShortened) {
  run_dialog(recording_proc, {[&] {
               HWND d = DialogManager::handle_of(&dialog());
               SendDlgItemMessageA(d, IDC_NAME_EDIT, EM_LIMITTEXT, 4, 0);
               SetDlgItemTextA(d, IDC_NAME_EDIT, sjis("長い名前").c_str());
               edit(IDC_NAME_EDIT)->setCursorPosition(4);
               unsigned long refused_before = dialog_manager().refused_input_count();
               QTest::keyClick(edit(IDC_NAME_EDIT), Qt::Key_Backspace);
               EXPECT_EQ(dialog().find(IDC_NAME_EDIT)->text, sjis("長い名"));
               EXPECT_EQ(dialog_manager().refused_input_count(), refused_before);
               EndDialog(d, 0);
             }});
}

TEST_F(QtRendererTest, MessageBoxLeavesTheDialogUsable) {
  int box_result = 0;
  on_command = [&](HWND, WPARAM wparam) {
    if (wparam == IDOK)
      box_result =
          MessageBoxA(nullptr, sjis("名前を入力して下さい").c_str(), "ZQ", MB_OK);
  };
  run_dialog(recording_proc,
             {[&] { QTest::mouseClick(widget(IDOK), Qt::LeftButton); },
              Step(message_box_open,
                   [&] {
                     // Inside the message box's loop.
                     QWidget *box = renderer.top_message_box();
                     ASSERT_NE(box, nullptr);
                     EXPECT_TRUE(box->isVisible());
                     EXPECT_EQ(box->windowTitle(), "ZQ");
                     EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
                     EXPECT_TRUE(widget(0)->isEnabled());
                     commit(edit(IDC_NAME_EDIT), "まだ打てる");
                     EXPECT_EQ(dialog().find(IDC_NAME_EDIT)->text, sjis("まだ打てる"));
                     QTest::keyClick(edit(IDC_NAME_EDIT), Qt::Key_Escape);
                     on_command = nullptr;
                     auto *message_box = static_cast<QMessageBox *>(box);
                     QTest::mouseClick(message_box->button(QMessageBox::Ok),
                                       Qt::LeftButton);
                   }),
              [&] {
                EXPECT_EQ(renderer.top_message_box(), nullptr);
                EndDialog(DialogManager::handle_of(&dialog()), 0);
              }});
  EXPECT_EQ(box_result, IDOK);
  EXPECT_EQ(commands, (std::vector<WPARAM>{IDOK, IDCANCEL}));
}

// The real dialog procedure through its arrangements, with screenshots.
TEST_F(QtRendererTest, ArrangementsOfARegistration) {
  write_file("zq.sav", good_record_file());
  LoopbackPeer peer({"*zq*00\n", "OK"});
  peer.hold();
  launch_options.port = peer.port();
  strcpy(player_identity.name, sjis("ゆうき").c_str());
  strcpy(player_identity.comment, sjis("よろしく").c_str());
  INT_PTR result = run_dialog(
      dialog_proc,
      {[&] {
         EXPECT_EQ(edit(IDC_COMMENT_EDIT)->selectedText(), "よろしく");
         EXPECT_EQ(widget(0)->focusWidget(), edit(IDC_COMMENT_EDIT));
         screenshot("input");
         QTest::mouseClick(widget(IDOK), Qt::LeftButton);
       },
       Step(while_busy,
            [&] {
              // Inside the socket wait of the acceptance check.
              EXPECT_EQ(busy_count, 1);
              EXPECT_FALSE(widget(IDOK)->isEnabled());
              EXPECT_FALSE(widget(IDCANCEL)->isEnabled());
              EXPECT_EQ(widget(0)->cursor().shape(), Qt::WaitCursor);
              EXPECT_EQ(static_cast<QLabel *>(widget(IDC_STATUS))->text(),
                        QString::fromUtf8(find_string_table_text(IDS_CHECKING)));
              QTest::mouseMove(widget(IDC_NAME_EDIT));
              EXPECT_EQ(widget(IDC_NAME_EDIT)->cursor().shape(), Qt::WaitCursor);
              EXPECT_FALSE(widget(0)->close()); // ignored while busy
              screenshot("busy");
              peer.release();
            }),
       Step(when_idle, [&] {
         EXPECT_EQ(dialog_mode, MODE_FINISHED);
         EXPECT_TRUE(widget(IDC_FINISHED_TEXT)->isVisible());
         EXPECT_EQ(static_cast<QPushButton *>(widget(IDOK))->text(), "完了");
         QTest::mouseMove(widget(IDOK));
         EXPECT_EQ(widget(0)->cursor().shape(), Qt::ArrowCursor);
         screenshot("finished");
         QTest::mouseClick(widget(IDOK), Qt::LeftButton);
       })});
  EXPECT_EQ(result, 0);
  EXPECT_EQ(peer.requests().size(), 2u);
}

TEST_F(QtRendererTest, ArrangementAfterAFailure) {
  LoopbackPeer peer({"*zq*01\n"});
  launch_options.port = peer.port();
  INT_PTR result = run_dialog(
      dialog_proc, {[&] {
                      commit(edit(IDC_NAME_EDIT), "テスト");
                      commit(edit(IDC_COMMENT_EDIT), "こんにちは");
                      QTest::keyClick(edit(IDC_COMMENT_EDIT), Qt::Key_Return);
                    },
                    Step(when_idle, [&] {
                      EXPECT_EQ(busy_count, 0);
                      EXPECT_TRUE(widget(IDOK)->isEnabled());
                      EXPECT_TRUE(widget(IDCANCEL)->isEnabled());
                      EXPECT_EQ(widget(0)->focusWidget(), edit(IDC_COMMENT_EDIT));
                      screenshot("failed");
                      QTest::keyClick(edit(IDC_COMMENT_EDIT), Qt::Key_Escape);
                    })});
  EXPECT_EQ(result, -1);
}

// What a screen reader finds in the dialog: the edits named by their
// labels, the buttons by their captions, the status text as a status named
// by what it shows now.
TEST_F(QtRendererTest, ScreenReadersFindNamesAndTheStatus) {
  struct Row {
    int id;
    QAccessible::Role role;
    const char *name;
  } rows[] = {
      {IDC_NAME_EDIT, QAccessible::EditableText, "登録名"},
      {IDC_COMMENT_EDIT, QAccessible::EditableText, "コメント"},
      {IDOK, QAccessible::Button, "送信"},
      {IDCANCEL, QAccessible::Button, "ｷｬﾝｾﾙ"},
      {IDC_STATUS, QAccessible::StatusBar, find_string_table_text(IDS_INSTRUCTIONS)},
      {0, QAccessible::Dialog, "ZQ InternetRanking登録"},
  };
  auto read = [&](int id) { return QAccessible::queryAccessibleInterface(widget(id)); };
  run_dialog(
      dialog_proc,
      {[&] {
         for (const Row &row : rows) {
           SCOPED_TRACE(row.name);
           QAccessibleInterface *found = read(row.id);
           ASSERT_NE(found, nullptr);
           EXPECT_EQ(found->role(), row.role);
           EXPECT_EQ(found->text(QAccessible::Name), QString::fromUtf8(row.name));
         }
         // The label names the edit as its label relation too.
         auto labels = read(IDC_NAME_EDIT)->relations(QAccessible::Label);
         ASSERT_EQ(labels.size(), 1);
         EXPECT_EQ(labels[0].first->object(), widget(IDC_NAME_LABEL));
         EXPECT_TRUE(read(IDC_STATUS)->state().readOnly);
         commit(edit(IDC_NAME_EDIT), "テスト");
         QTest::keyClick(edit(IDC_NAME_EDIT), Qt::Key_Return);
       },
       Step(when_idle, [&] {
         // The exchange failed (nothing listens on the port): the
         // status reads as its new text.
         QAccessibleInterface *status = read(IDC_STATUS);
         EXPECT_EQ(status->text(QAccessible::Name),
                   static_cast<QLabel *>(widget(IDC_STATUS))->text());
         EXPECT_TRUE(
             status->text(QAccessible::Name)
                 .contains(
                     QString::fromUtf8(find_string_table_text(IDS_FAILED)).left(8)));
         QTest::keyClick(edit(IDC_NAME_EDIT), Qt::Key_Escape);
       })});
}

// Every way text enters an edit is filtered the same: whatever path a
// paste takes, the registration stores the same bytes in zqhi.sav as
// typing the text a key at a time. Characters that code page 932 cannot
// hold are skipped, a character that does not fit is left out as its key
// would be, and control characters are dropped.
TEST_F(QtRendererTest, EveryPastePathLeavesTheSameBytes) {
  enum class Path {
    typed,
    input_method,
    ctrl_v,
    shift_insert,
    context_menu,
    middle_click,
    drop
  };
  const struct {
    const char *name;
    Path path;
  } paths[] = {{"typed", Path::typed},
               {"an input method's commit", Path::input_method},
               {"Ctrl+V", Path::ctrl_v},
               {"Shift+Insert", Path::shift_insert},
               {"the context menu's Paste", Path::context_menu},
               {"middle click", Path::middle_click},
               {"drag and drop", Path::drop}};
  const struct {
    const char *name;
    QString pasted;
    const char *stored; // the name field of zqhi.sav
  } texts[] = {
      {"Hangul among kanji", QString::fromUtf8("한国語ab한c"), "国語abc"},
      // 16 bytes fit the name edit; 15 are read, a whole character less.
      {"16 kanji", QString::fromUtf8("一二三四五六七八九十百千万億兆京"),
       "一二三四五六七"},
      {"control characters",
       QString::fromUtf8("a\tb\x1b"
                         "c\x01"
                         "d\x7f"
                         "e"),
       "abcde"},
      {"15 bytes with a fullwidth tilde", QString::fromUtf8("ABCDEFGH～IJKLM"),
       "ABCDEFGH～IJKLM"},
      {"a single byte still fits after a double byte that did not",
       QString::fromUtf8("ABCDEFGHIJKLMNあP"), "ABCDEFGHIJKLMNP"},
      {"the yen sign is not a backslash", QString::fromUtf8("C:¥zq\\"), "C:zq\\"},
      {"line ends", QString::fromUtf8("ab\r\ncd\ne"), "abcde"},
  };
  for (const auto &path : paths) {
    for (const auto &text : texts) {
      SCOPED_TRACE(std::string(path.name) + ", " + text.name);
      SetUp();
      remove("zqhi.sav");
      QClipboard *clipboard = QGuiApplication::clipboard();
      if (path.path == Path::middle_click && !clipboard->supportsSelection()) {
        // The offscreen platform has none; the run on X (ZQ_NEEDS_SELECTION)
        // covers this path.
        EXPECT_TRUE(qEnvironmentVariableIsEmpty("ZQ_NEEDS_SELECTION"))
            << "this platform has no selection to paste with the middle button";
        continue;
      }
      run_dialog(
          dialog_proc,
          {[&] {
             QLineEdit *name = edit(IDC_NAME_EDIT);
             name->setFocus();
             switch (path.path) {
             case Path::typed:
               // A key for each character, as a keyboard layout gives it; a
               // control character is an editing key, not text.
               for (QChar c : text.pasted)
                 if (c.unicode() >= 0x20 && c.unicode() != 0x7f) {
                   QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                                 QString(c));
                   QCoreApplication::sendEvent(name, &key);
                 }
               break;
             case Path::input_method:
               commit(name, text.pasted);
               break;
             case Path::ctrl_v:
               clipboard->setText(text.pasted);
               QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
               break;
             case Path::shift_insert:
               clipboard->setText(text.pasted);
               QTest::keyClick(name, Qt::Key_Insert, Qt::ShiftModifier);
               break;
             case Path::context_menu: {
               clipboard->setText(text.pasted);
               std::unique_ptr<QMenu> menu(name->createStandardContextMenu());
               QAction *paste = nullptr;
               for (QAction *action : menu->actions())
                 if (action->text().startsWith("&Paste"))
                   paste = action;
               ASSERT_NE(paste, nullptr);
               paste->trigger();
               break;
             }
             case Path::middle_click:
               clipboard->setText(text.pasted, QClipboard::Selection);
               QTest::mouseClick(name, Qt::MiddleButton);
               break;
             case Path::drop: {
               QMimeData data;
               data.setText(text.pasted);
               QPointF at(2, 2);
               QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton,
                                     Qt::NoModifier);
               QCoreApplication::sendEvent(name, &enter);
               QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton,
                                   Qt::NoModifier);
               QCoreApplication::sendEvent(name, &move);
               QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
               QCoreApplication::sendEvent(name, &drop);
               break;
             }
             }
             QTest::mouseClick(widget(IDOK), Qt::LeftButton);
           },
           {when_idle, [&] { QTest::keyClick(edit(IDC_NAME_EDIT), Qt::Key_Escape); }}});
      Bytes file = read_file("zqhi.sav");
      std::string saved(file.begin(), file.end());
      ASSERT_EQ(saved.size(), 512u);
      EXPECT_EQ(std::string(saved.c_str()), sjis(text.stored));
    }
  }
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

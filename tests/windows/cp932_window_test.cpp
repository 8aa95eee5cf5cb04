// The window functions in code page 932 on real edit windows: texts in and
// out, the cut that never leaves half a character, and edits that count
// their limit in code page 932 bytes, whatever the system's code page.
#include "cp932_window.h"
#include "entry_ways.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int EDIT_ID = 1000;

// A hidden window holding one edit with id EDIT_ID, as the dialog holds its
// edits; destroyed with the object.
class EditWindow {
public:
  EditWindow() {
    parent_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 40, nullptr,
                              nullptr, nullptr, nullptr);
    edit_ = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | ES_AUTOHSCROLL, 0, 0, 200, 20,
                            parent_, (HMENU)(INT_PTR)EDIT_ID, nullptr, nullptr);
  }
  ~EditWindow() {
    if (parent_)
      DestroyWindow(parent_);
  }
  EditWindow(const EditWindow &) = delete;
  EditWindow &operator=(const EditWindow &) = delete;

  HWND parent() const { return parent_; }
  HWND edit() const { return edit_; }

  // The edit's text in code page 932, read with a generous count.
  std::string text() const {
    char buffer[256];
    get_window_text_932(edit_, buffer, sizeof(buffer));
    return buffer;
  }
  void type(const std::wstring &characters) const {
    for (WCHAR c : characters)
      SendMessageW(edit_, WM_CHAR, c, 0);
  }
  // The edit's limit in code page 932 bytes, set as the dialog sets it.
  void limit(int bytes) const {
    send_dlg_item_message_932(parent_, EDIT_ID, EM_LIMITTEXT, bytes, 0);
  }
  // The program's own text, set as the dialog sets it, with the caret put
  // after it.
  void set_program_text(const std::string &text) const {
    set_dlg_item_text_932(parent_, EDIT_ID, text.c_str());
    SendMessageW(edit_, EM_SETSEL, 0x7FFF, 0x7FFF);
  }
  void paste(const std::wstring &text) const {
    enter_text(edit_, EntryWay::paste_message, text);
  }

private:
  HWND parent_ = nullptr;
  HWND edit_ = nullptr;
};

// "山田" and "よろしく" in code page 932.
const std::string YAMADA = "\x8e\x52\x93\x63";
const std::string YOROSHIKU = "\x82\xe6\x82\xeb\x82\xb5\x82\xad";

TEST(Cp932Window, TextsGoInAndComeOutAsTheSameBytes) {
  EditWindow window;
  ASSERT_NE(window.edit(), nullptr);
  for (const std::string &text :
       std::vector<std::string>{"Hanako", YAMADA, YOROSHIKU + "!", ""}) {
    ASSERT_TRUE(set_window_text_932(window.edit(), text.c_str()));
    EXPECT_EQ(window.text(), text);
    ASSERT_TRUE(set_dlg_item_text_932(window.parent(), EDIT_ID, (text + "x").c_str()));
    EXPECT_EQ(window.text(), text + "x");
  }
  WCHAR wide[16];
  set_window_text_932(window.edit(), YAMADA.c_str());
  GetWindowTextW(window.edit(), wide, 16);
  EXPECT_EQ(std::wstring(wide), L"\u5c71\u7530");
}

// Thirteen ASCII bytes and then one character that begins with the given
// byte, read back with room for 14 bytes: a double-byte character that
// would end half-way is left out whole; a single-byte one stays.
TEST(Cp932Window, ReadingCutsBeforeHalfACharacterAtEveryLeadByteEdge) {
  struct Row {
    unsigned char first;
    bool lead;
  };
  const Row rows[] = {{0x80, false}, {0x81, true}, {0x9F, true}, {0xA0, false},
                      {0xDF, false}, {0xE0, true}, {0xFC, true}, {0xFD, false}};
  EditWindow window;
  ASSERT_NE(window.edit(), nullptr);
  for (const Row &row : rows) {
    std::string text = "abcdefghijklm";
    text += (char)row.first;
    if (row.lead)
      text += '\x40';
    ASSERT_TRUE(set_window_text_932(window.edit(), text.c_str()));
    char buffer[15];
    int n = get_window_text_932(window.edit(), buffer, sizeof(buffer));
    const std::string expected = row.lead ? text.substr(0, 13) : text.substr(0, 14);
    EXPECT_EQ(std::string(buffer, (size_t)n), expected) << std::hex << (int)row.first;
  }
}

TEST(Cp932Window, EditLimitCountsCodePageBytesAndRefusesWhatItCannotHold) {
  struct Row {
    const char *label;
    std::wstring typed;
    std::string kept; // code page 932
  };
  const Row rows[] = {
      {"sixteen ASCII letters: fifteen kept", L"abcdefghijklmnop", "abcdefghijklmno"},
      {"a double-byte character that would be the 16th byte", L"abcdefghijklmn\u5c71",
       "abcdefghijklmn"},
      {"seven double-byte characters and a half-width one",
       L"\u5c71\u7530\u5c71\u7530\u5c71\u7530\u5c71\uff77",
       YAMADA + YAMADA + YAMADA + "\x8e\x52\xb7"},
      {"characters the code page cannot hold are refused", L"a\u00e9b\U0001F3AEc", "abc"},
  };
  for (const Row &row : rows) {
    EditWindow window;
    ASSERT_NE(window.edit(), nullptr);
    window.limit(15);
    window.type(row.typed);
    EXPECT_EQ(window.text(), row.kept) << row.label;
  }
}

TEST(Cp932Window, TypingReplacesTheSelectionWithinTheLimit) {
  EditWindow window;
  ASSERT_NE(window.edit(), nullptr);
  window.limit(4);
  window.type(L"abcd");
  window.type(L"\u5c71");
  EXPECT_EQ(window.text(), "abcd");
  // With "cd" selected, a double-byte character takes their place.
  SendMessageW(window.edit(), EM_SETSEL, 2, 4);
  window.type(L"\u5c71");
  EXPECT_EQ(window.text(), "ab\x8e\x52");
  // Backspace stays an editing key.
  window.type(L"\b");
  EXPECT_EQ(window.text(), "ab");
}

TEST(Cp932Window, PasteKeepsWhatTypingTheSameTextWouldKeep) {
  EditWindow window;
  ASSERT_NE(window.edit(), nullptr);
  window.limit(7);
  window.type(L"ab");
  // Five bytes of room: "山", a refused emoji, "田"; "よ" would pass the
  // limit and is left out, the line end is dropped, and the one byte left
  // takes "n", as typing the same keys would.
  ASSERT_NO_FATAL_FAILURE(window.paste(L"\u5c71\U0001F3AE\u7530\u3088\r\nnext line"));
  EXPECT_EQ(window.text(), "ab" + YAMADA + "n");
}

// A text entered into an edit, and the code page 932 bytes the edit keeps.
struct EnteredText {
  const char *label;
  std::wstring entered;
  std::string kept;
};

// Enters each text each way into a new edit of 15 bytes.
template <size_t WAYS, size_t TEXTS>
void check_every_way(const EntryWay (&ways)[WAYS], const EnteredText (&texts)[TEXTS]) {
  for (EntryWay way : ways) {
    for (const EnteredText &text : texts) {
      SCOPED_TRACE(std::string(entry_way_label(way)) + ", " + text.label);
      EditWindow window;
      ASSERT_NE(window.edit(), nullptr);
      window.limit(15);
      ASSERT_NO_FATAL_FAILURE(enter_text(window.edit(), way, text.entered));
      EXPECT_EQ(window.text(), text.kept);
    }
  }
}

// Whatever way a paste reaches the edit, what it adds is judged the same:
// WM_PASTE (the context menu), the edit's own Ctrl+V, and a replacement
// that no paste message announces (Shift+Insert on Wine, another program).
TEST(Cp932Window, EveryWayAPasteComesIsFilteredTheSame) {
  const EntryWay ways[] = {EntryWay::paste_message, EntryWay::ctrl_v,
                           EntryWay::replace_selection};
  const EnteredText texts[] = {
      {"Hangul among kanji", L"\ud55c\u56fd\u8a9eab\ud55cc",
       "\x8d\x91\x8c\xea"
       "abc"},
      {"16 kanji", std::wstring(16, L'\u5c71'),
       YAMADA.substr(0, 2) + YAMADA.substr(0, 2) + YAMADA.substr(0, 2) +
           YAMADA.substr(0, 2) + YAMADA.substr(0, 2) + YAMADA.substr(0, 2) +
           YAMADA.substr(0, 2)},
      {"control characters",
       L"a\tb\x1b"
       L"c\x01"
       L"d\x7f"
       L"e",
       "abcde"},
  };
  check_every_way(ways, texts);
}

// Every way text enters an edit leaves the bytes that typing it a key at a
// time leaves: an input method's characters, a message from another program that sets the
// whole text (WM_SETTEXT) or replaces the selection (EM_REPLACESEL), and a paste by
// WM_PASTE, Ctrl+V or Shift+Insert. Nothing is cut in UTF-16 units before
// it is judged in code page 932 bytes.
TEST(Cp932Window, EveryWayTextEntersLeavesWhatTypingLeaves) {
  const EntryWay ways[] = {EntryWay::typed,         EntryWay::input_method,
                           EntryWay::set_text,      EntryWay::replace_selection,
                           EntryWay::paste_message, EntryWay::ctrl_v,
                           EntryWay::shift_insert};
  const EnteredText texts[] = {
      {"15 bytes with a fullwidth tilde", L"ABCDEFGH\uff5eIJKLM",
       "ABCDEFGH\x81\x60IJKLM"},
      {"control characters",
       L"a\tb\x01"
       L"c\rd\ne\x1b"
       L"f\x7f",
       "abcdef"},
      {"characters outside code page 932", L"\ud55c\u56fd\u8a9e\U0001F600ab",
       "\x8d\x91\x8c\xea"
       "ab"},
      {"the yen sign and the wave dash are not a backslash and a tilde",
       L"C:\u00a5zq\u301c\\", "C:zq\\"},
      {"a single byte still fits after a double byte that did not",
       L"ABCDEFGHIJKLMN\u5c71P", "ABCDEFGHIJKLMNP"},
      {"control characters take no room", std::wstring(20, L'\t') + L"abc", "abc"},
      {"longer than the limit", L"\u4e00\u4e8c\u4e09\u56db\u4e94\u516d\u4e03\u516b\u4e5d",
       "\x88\xea\x93\xf1\x8e\x4f\x8e\x6c\x8c\xdc\x98\x5a\x8e\xb5"},
  };
  check_every_way(ways, texts);
}

TEST(Cp932Window, ProgramTextIsNotCutByTheLimit) {
  EditWindow window;
  ASSERT_NE(window.edit(), nullptr);
  window.limit(2);
  set_dlg_item_text_932(window.parent(), EDIT_ID, YOROSHIKU.c_str());
  EXPECT_EQ(window.text(), YOROSHIKU);
}

// The program's own text in an edit follows the rule of the user's input
// without its cut: what typing could not put there is not shown, so it is
// not read back either; typing goes on after it as after typed text.
TEST(Cp932Window, ProgramTextInAnEditIsTakenLikeTyping) {
  const struct {
    const char *label;
    std::string set; // code page 932
    std::wstring typed;
    std::string kept; // code page 932
  } rows[] = {
      {"control characters",
       "a\tb\x01"
       "c\r\n\x1b"
       "d\x7f",
       L"", "abcd"},
      {"a pair the code page does not map, a lone lead byte at the end",
       "ab\x85\x40"
       "c\x82",
       L"", "abc"},
      {"a control character set and then typed after", "ab\tc", L"\tde", "abcde"},
      {"typing after a text at the limit is refused", "abcde", L"f", "abcde"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.label);
    EditWindow window;
    ASSERT_NE(window.edit(), nullptr);
    window.limit(5);
    window.set_program_text(row.set);
    window.type(row.typed);
    EXPECT_EQ(window.text(), row.kept);
  }
}

// Over a program's text that is already longer than the limit, a paste or
// another program's replacement has no room and leaves the text as it is;
// with the whole text selected, the room is the limit again.
TEST(Cp932Window, PasteIntoProgramTextOverTheLimit) {
  EditWindow window;
  ASSERT_NE(window.edit(), nullptr);
  window.limit(4);
  window.set_program_text(YOROSHIKU);
  ASSERT_NO_FATAL_FAILURE(window.paste(L"x"));
  EXPECT_EQ(window.text(), YOROSHIKU);
  SendMessageW(window.edit(), EM_REPLACESEL, TRUE, (LPARAM)L"y");
  EXPECT_EQ(window.text(), YOROSHIKU);
  SendMessageW(window.edit(), EM_SETSEL, 0, -1);
  ASSERT_NO_FATAL_FAILURE(window.paste(L"\u5c71\u7530x"));
  EXPECT_EQ(window.text(), YAMADA);
}

TEST(Cp932Window, MessagesOtherThanTheLimitPassThrough) {
  EditWindow window;
  ASSERT_NE(window.edit(), nullptr);
  set_window_text_932(window.edit(), "abcdef");
  send_dlg_item_message_932(window.parent(), EDIT_ID, EM_SETSEL, 0, 0x1000100);
  DWORD start = 0, end = 0;
  SendMessageW(window.edit(), EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 6u);
}

TEST(Cp932Window, ConversionBuffersAreNeverOverrun) {
  char small[5];
  EXPECT_EQ(wide_to_cp932(L"\u5c71\u7530x", 3, small, sizeof(small)), 4);
  EXPECT_EQ(std::string(small), YAMADA);
  EXPECT_EQ(wide_to_cp932(L"\u5c71", 1, small, 2), 0);
  EXPECT_EQ(small[0], '\0');
  WCHAR wide[3];
  EXPECT_EQ(cp932_to_wide("abcdef", wide, 3), 2);
  EXPECT_EQ(std::wstring(wide), L"ab");
  EXPECT_EQ(cp932_to_wide(nullptr, wide, 3), 0);
}

} // namespace

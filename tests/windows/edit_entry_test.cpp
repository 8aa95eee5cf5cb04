// The program's dialog on real edit windows: whatever way text enters the
// name and comment edits (typed a key at a time, set or put over the
// selection by another program, pasted, or loaded from zqhi.sav as the
// program's own text), the registration stores the same bytes in
// zqhi.sav. The exchange is refused at once (no socket), after the
// identity is saved.
#include "app/dialog.h"
#include "app/launch_options.h"
#include "cp932_window.h"
#include "entry_ways.h"
#include "files/identity.h"
#include "winsock_calls.h"

#include "res/resource_ids.h"
#include "support/program_state.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The way and the texts of the dialog that runs now.
EntryWay entry_way = EntryWay::typed;
const std::wstring *entry_name = nullptr;
const std::wstring *entry_comment = nullptr;

constexpr UINT ACT_MESSAGE = WM_APP;

SOCKET WINAPI no_socket(int, int, int) {
  WSASetLastError(WSAENOBUFS);
  return INVALID_SOCKET;
}

// The program's dialog procedure, and once the dialog stands: the texts
// entered, the send button, and the dialog ended.
INT_PTR CALLBACK driving_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == ACT_MESSAGE) {
    enter_text(GetDlgItem(dialog, IDC_NAME_EDIT), entry_way, *entry_name);
    enter_text(GetDlgItem(dialog, IDC_COMMENT_EDIT), entry_way, *entry_comment);
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
  }
  INT_PTR result = dialog_proc(dialog, message, wparam, lparam);
  if (message == WM_INITDIALOG)
    PostMessageW(dialog, ACT_MESSAGE, 0, 0);
  return result;
}

// "コメント", "国語", and the first fifteen of "一二三…京" in code page 932.
const std::string COMMENT = "\x83\x52\x83\x81\x83\x93\x83\x67";
const std::string KOKUGO = "\x8d\x91\x8c\xea";
const std::string FIFTEEN_KANJI =
    "\x88\xea\x93\xf1\x8e\x4f\x8e\x6c\x8c\xdc\x98\x5a\x8e\xb5\x94\xaa\x8b\xe3\x8f\x5c"
    "\x95\x53\x90\xe7\x96\x9c\x89\xad\x92\x9b";

TEST(EditEntry, EveryWayTextEntersStoresTheSameBytes) {
  const EntryWay ways[] = {EntryWay::typed, EntryWay::set_text,
                           EntryWay::replace_selection, EntryWay::paste_message,
                           EntryWay::loaded};
  const struct {
    const char *label;
    bool loaded; // given as the bytes of zqhi.sav, for the loaded way alone
    std::wstring name, comment;
    std::string loaded_name, loaded_comment;
    std::string stored_name, stored_comment; // code page 932
  } rows[] = {
      {"15 bytes with a fullwidth tilde", false, L"ABCDEFGH\uff5eIJKLM",
       L"\u30b3\u30e1\u30f3\u30c8", "", "", "ABCDEFGH\x81\x60IJKLM", COMMENT},
      {"control characters", false,
       L"a\tb\x01"
       L"c\rd\ne\x1b"
       L"f\x7f",
       L"x\r\ny", "", "", "abcdef", "xy"},
      {"characters outside code page 932", false, L"\ud55c\u56fd\u8a9e\U0001F600ab",
       L"x\U0001F600y\u00a5", "", "", KOKUGO + "ab", "xy"},
      {"a single byte still fits after a double byte that did not", false,
       L"ABCDEFGHIJKLMN\u5c71P", L"\u30b3\u30e1\u30f3\u30c8", "", "", "ABCDEFGHIJKLMNP",
       COMMENT},
      {"longer than the limits", false,
       L"\u4e00\u4e8c\u4e09\u56db\u4e94\u516d\u4e03\u516b",
       L"\u4e00\u4e8c\u4e09\u56db\u4e94\u516d\u4e03\u516b\u4e5d\u5341\u767e\u5343\u4e07"
       L"\u5104\u5146\u4eac",
       "", "", FIFTEEN_KANJI.substr(0, 14), FIFTEEN_KANJI},
      {"control characters and unmapped bytes in the identity file", true, L"", L"",
       "a\tb\x01"
       "c\rd\x85\x40"
       "e",
       "x\r\ny\x7f\x82", "abcde", "xy"},
  };
  SOCKET(WINAPI * real_socket)(int, int, int) = winsock_calls.socket;
  for (EntryWay way : ways) {
    for (const auto &row : rows) {
      if (row.loaded != (way == EntryWay::loaded))
        continue;
      SCOPED_TRACE(std::string(entry_way_label(way)) + ", " + row.label);
      ScratchDirectory scratch;
      reset_program_state();
      strcpy(launch_options.host, "127.0.0.1");
      if (row.loaded) {
        Bytes file(512, 0);
        memcpy(file.data(), row.loaded_name.data(), row.loaded_name.size());
        memcpy(file.data() + 256, row.loaded_comment.data(), row.loaded_comment.size());
        write_file("zqhi.sav", file);
        load_identity();
      }
      entry_way = way;
      entry_name = &row.name;
      entry_comment = &row.comment;
      winsock_calls.socket = no_socket;
      INT_PTR ended = dialog_box_param_932(GetModuleHandleW(nullptr),
                                           MAKEINTRESOURCEA(IDD_REGISTRATION), nullptr,
                                           driving_proc, 0);
      winsock_calls.socket = real_socket;
      EXPECT_EQ(ended, -1) << "the dialog ends by the cancel button";
      Bytes saved = read_file("zqhi.sav");
      ASSERT_EQ(saved.size(), 512u);
      EXPECT_EQ(std::string((const char *)saved.data()), row.stored_name);
      EXPECT_EQ(std::string((const char *)saved.data() + 256), row.stored_comment);
    }
  }
  reset_program_state();
}

} // namespace

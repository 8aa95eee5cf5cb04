// The compiled resource script as Windows itself loads it: every string
// table text through the program's LoadStringA, and dialog template 102
// made by the system's dialog manager, held byte for byte in code page 932
// to the design's texts (converted here with Windows' own code pages, apart
// from the iconv of the Linux tests).
#include "cp932_window.h"
#include "registration_dialog.h"

#include "res/resource_ids.h"
#include "support/design_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int TEXT_BUFFER = 1024;

std::string cp932(const std::string &utf8) {
  WCHAR wide[TEXT_BUFFER];
  int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                  (int)utf8.size(), wide, TEXT_BUFFER);
  EXPECT_EQ(units > 0, !utf8.empty()) << utf8;
  char bytes[2 * TEXT_BUFFER];
  BOOL lossy = FALSE;
  int n = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide, units, bytes,
                              sizeof(bytes), nullptr, &lossy);
  EXPECT_FALSE(lossy) << utf8;
  return std::string(bytes, n > 0 ? (size_t)n : 0);
}

TEST(Resources, StringTableTextsComeOutAsTheDesignsBytes) {
  for (const DesignString &entry : DESIGN_STRING_TABLE) {
    SCOPED_TRACE(entry.id);
    char buffer[TEXT_BUFFER];
    int n = load_string_932(GetModuleHandleA(nullptr), entry.id, buffer, TEXT_BUFFER);
    EXPECT_EQ(n, (int)entry.bytes);
    EXPECT_EQ(std::string(buffer), cp932(entry.text));
  }
}

TEST(Resources, DialogTemplateMakesTheDesignsControlsAndTexts) {
  HWND dialog = create_registration_dialog();
  ASSERT_NE(dialog, nullptr);
  char text[TEXT_BUFFER];
  get_window_text_932(dialog, text, TEXT_BUFFER);
  EXPECT_EQ(std::string(text), cp932(DESIGN_CAPTION));
  // The system adds styles of its own; those of the template are all there.
  const DWORD template_style = 0x90C800C0u & ~WS_VISIBLE;
  EXPECT_EQ((DWORD)GetWindowLongW(dialog, GWL_STYLE) & template_style, template_style);
  EXPECT_EQ((DWORD)GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_APPWINDOW,
            (DWORD)WS_EX_APPWINDOW);
  // The dialog manager makes the controls in template order, which is the
  // order of the child windows.
  HWND control = GetWindow(dialog, GW_CHILD);
  for (const DesignControlText &want : DESIGN_DIALOG_TEXTS) {
    SCOPED_TRACE(want.id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(GetDlgCtrlID(control), want.id);
    get_window_text_932(control, text, TEXT_BUFFER);
    EXPECT_EQ(std::string(text), cp932(want.text));
    control = GetWindow(control, GW_HWNDNEXT);
  }
  EXPECT_EQ(control, nullptr);
  DestroyWindow(dialog);
}

// Whether every character of TEXT has a glyph in the font of WINDOW.
bool font_draws(HWND window, const std::wstring &text) {
  HFONT font = (HFONT)SendMessageW(window, WM_GETFONT, 0, 0);
  HDC dc = GetDC(window);
  HGDIOBJ previous = SelectObject(dc, font ? (HGDIOBJ)font : GetStockObject(SYSTEM_FONT));
  std::wstring glyphs(text.size(), L'\0');
  DWORD n = GetGlyphIndicesW(dc, text.c_str(), (int)text.size(), (WORD *)glyphs.data(),
                             GGI_MARK_NONEXISTING_GLYPHS);
  SelectObject(dc, previous);
  ReleaseDC(window, dc);
  return n != GDI_ERROR && glyphs.find((WCHAR)0xFFFF) == std::wstring::npos;
}

std::vector<bool> japanese_drawn;

INT_PTR CALLBACK font_checking_proc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    // The labels, the status text and the send button.
    for (int id : {1001, 1020, 1003, 1})
      japanese_drawn.push_back(font_draws(GetDlgItem(dialog, id),
                                          L"\u767b\u9332\u540d"
                                          L"\u30b3\u30e1\u30f3\u30c8"));
    EndDialog(dialog, 0);
  }
  return FALSE;
}

// Wine, like a Windows set to another language, lacks the template's
// Japanese face: the dialog still draws its Japanese texts.
TEST(Resources, DialogDrawsJapaneseWithoutTheTemplatesFace) {
  japanese_drawn.clear();
  run_registration_dialog(font_checking_proc);
  EXPECT_EQ(japanese_drawn, std::vector<bool>(4, true));
}

TEST(Resources, ProgramIconGroupHoldsBothSizes) {
  for (int size : {32, 16}) {
    HANDLE icon =
        LoadImageW(GetModuleHandleW(nullptr), L"SETUP_ICON", IMAGE_ICON, size, size, 0);
    EXPECT_NE(icon, nullptr) << size;
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo((HICON)icon, &info));
    BITMAP bitmap = {};
    GetObjectW(info.hbmMask, sizeof(bitmap), &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    DeleteObject(info.hbmMask);
    if (info.hbmColor)
      DeleteObject(info.hbmColor);
    DestroyIcon((HICON)icon);
  }
}

} // namespace

// The dialog's and the name message box's texts in the font they actually
// got, measured with GetTextExtentPoint32 against their controls: every
// line of every fixed text, and of every text that the status area shows,
// within its control, in whatever fonts the system has (run in a Japanese
// and an English locale, at 96 and 144 DPI: ZQ_EXPECTED_DPI).
#include "cp932_window.h"
#include "dialog_font.h"
#include "registration_dialog.h"

#include "res/resource_ids.h"
#include "support/design_texts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::wstring wide(const std::string &utf8) {
  std::wstring text(utf8.size() + 1, L'\0');
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), text.data(),
                              (int)text.size());
  text.resize(n > 0 ? (size_t)n : 0);
  return text;
}

std::string narrow(const std::wstring &text) {
  std::string utf8(text.size() * 3 + 1, '\0');
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), utf8.data(),
                              (int)utf8.size(), nullptr, nullptr);
  utf8.resize(n > 0 ? (size_t)n : 0);
  return utf8;
}

// Whether every character of text has a glyph in the font selected in dc.
bool has_glyphs(HDC dc, const std::wstring &text) {
  std::vector<WORD> glyphs(text.size());
  DWORD n = GetGlyphIndicesW(dc, text.c_str(), (int)text.size(), glyphs.data(),
                             GGI_MARK_NONEXISTING_GLYPHS);
  if (n == GDI_ERROR)
    return false;
  for (size_t i = 0; i < text.size(); i++)
    if (glyphs[i] == 0xFFFF && text[i] != L'\n')
      return false;
  return true;
}

// What does not fit when control draws text in its font: each line that
// is wider than the control (spaces at a line's end do not count; they
// never push a word on), and the lines together if taller than it.
std::vector<std::string> cut_lines(HWND control, const std::wstring &text) {
  std::vector<std::string> cut;
  HFONT font = (HFONT)SendMessageW(control, WM_GETFONT, 0, 0);
  HDC dc = GetDC(control);
  HGDIOBJ previous = SelectObject(dc, font);
  TEXTMETRICW metrics;
  GetTextMetricsW(dc, &metrics);
  RECT client;
  GetClientRect(control, &client);
  if (!has_glyphs(dc, text))
    cut.push_back("no glyphs for: " + narrow(text));
  int lines = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos)
      end = text.size();
    std::wstring line = text.substr(start, end - start);
    while (!line.empty() && line.back() == L' ')
      line.pop_back();
    SIZE size = {};
    GetTextExtentPoint32W(dc, line.c_str(), (int)line.size(), &size);
    if (size.cx > client.right)
      cut.push_back(narrow(line) + ": " + std::to_string(size.cx) + " px in " +
                    std::to_string(client.right));
    lines++;
    start = end + 1;
  }
  if (lines * metrics.tmHeight > client.bottom)
    cut.push_back(std::to_string(lines) + " lines of " +
                  std::to_string(metrics.tmHeight) + " px in " +
                  std::to_string(client.bottom) + ": " + narrow(text));
  SelectObject(dc, previous);
  ReleaseDC(control, dc);
  return cut;
}

std::vector<std::string> problems;
int dialog_dpi = 0;
LONG dialog_font_height = 0;

INT_PTR CALLBACK measuring_proc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG)
    return FALSE;
  // The fixed texts, in the controls the template made.
  for (const DesignControlText &want : DESIGN_DIALOG_TEXTS) {
    HWND control = want.id == -1 ? nullptr : GetDlgItem(dialog, want.id);
    if (want.id == -1) {
      // The two fixed texts have no id of their own: found by their text.
      for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        WCHAR text[256];
        GetWindowTextW(c, text, 256);
        if (wide(want.text) == text)
          control = c;
      }
    }
    if (!control || want.text.empty())
      continue;
    for (const std::string &cut : cut_lines(control, wide(want.text)))
      problems.push_back("control " + std::to_string(want.id) + ": " + cut);
  }
  // Every text that the status area shows.
  HWND status = GetDlgItem(dialog, IDC_STATUS);
  for (const DesignString &entry : DESIGN_STRING_TABLE)
    for (const std::string &cut : cut_lines(status, wide(entry.text)))
      problems.push_back("text " + std::to_string(entry.id) + ": " + cut);
  HDC dc = GetDC(dialog);
  dialog_dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(dialog, dc);
  // The controls' font: 9 points at this DPI.
  HFONT status_font = (HFONT)SendMessageW(status, WM_GETFONT, 0, 0);
  LOGFONTW font = {};
  GetObjectW(status_font, sizeof(font), &font);
  dialog_font_height = font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
  WCHAR face[LF_FACESIZE] = L"";
  dc = GetDC(dialog);
  HGDIOBJ previous = SelectObject(dc, status_font);
  GetTextFaceW(dc, LF_FACESIZE, face);
  SelectObject(dc, previous);
  ReleaseDC(dialog, dc);
  printf("The dialog's font: \"%s\" (drawn with \"%s\"), %ld px at %d DPI\n",
         narrow(font.lfFaceName).c_str(), narrow(face).c_str(), dialog_font_height,
         dialog_dpi);
  EndDialog(dialog, 0);
  return FALSE;
}

TEST(DialogFont, EveryTextFitsItsControlInTheFontTheDialogGot) {
  problems.clear();
  run_registration_dialog(measuring_proc);
  EXPECT_EQ(problems, std::vector<std::string>());
  if (const char *expected = getenv("ZQ_EXPECTED_DPI")) {
    EXPECT_EQ(dialog_dpi, atoi(expected));
  }
  // 9 points at the DPI, or smaller only where no face fits at that size,
  // by at most a third.
  int template_height = MulDiv(9, dialog_dpi, 72);
  EXPECT_LE(dialog_font_height, template_height);
  EXPECT_GE(dialog_font_height * 3, template_height * 2);
}

// Dialog units follow the DPI: the dialog is laid out by its font, whose
// pixel size follows the DPI, not stretched as a bitmap.
TEST(DialogFont, DialogScalesWithTheDpi) {
  HWND dialog = create_registration_dialog();
  ASSERT_NE(dialog, nullptr);
  HDC dc = GetDC(dialog);
  int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(dialog, dc);
  RECT units = {0, 0, 187, 126};
  MapDialogRect(dialog, &units);
  RECT client;
  GetClientRect(dialog, &client);
  EXPECT_EQ(client.right, units.right);
  EXPECT_EQ(client.bottom, units.bottom);
  // A vertical dialog unit is an eighth of the font's height, which is
  // 9 points: 126 units are about 126 / 8 * 9 / 72 inches.
  double inches = (double)client.bottom / dpi;
  EXPECT_GT(inches, 126.0 / 8 * 9 / 72 * 0.8) << client.bottom << " px at " << dpi;
  EXPECT_LT(inches, 126.0 / 8 * 9 / 72 * 1.6) << client.bottom << " px at " << dpi;
  DestroyWindow(dialog);
}

std::vector<std::string> box_problems;
bool box_seen = false;
HHOOK test_hook = nullptr;

// Runs after the layer's own hook has seen the box: measures its text and
// closes it.
LRESULT CALLBACK inspect_box(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_ACTIVATE && !box_seen) {
    HWND box = (HWND)wparam;
    WCHAR class_name[16] = L"";
    GetClassNameW(box, class_name, 16);
    if (lstrcmpW(class_name, L"#32770") == 0) {
      box_seen = true;
      for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        WCHAR text[256];
        if (GetWindowTextW(c, text, 256) <= 0 || text[0] < 0x3000)
          continue;
        HFONT font = (HFONT)SendMessageW(c, WM_GETFONT, 0, 0);
        HDC dc = GetDC(c);
        HGDIOBJ previous = SelectObject(dc, font);
        RECT needed = {0, 0, 0, 0};
        RECT client;
        GetClientRect(c, &client);
        needed.right = client.right;
        DrawTextW(dc, text, -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        if (!has_glyphs(dc, text))
          box_problems.push_back("no glyphs for " + narrow(text));
        if (needed.right > client.right || needed.bottom > client.bottom)
          box_problems.push_back(narrow(text) + " needs " + std::to_string(needed.right) +
                                 " x " + std::to_string(needed.bottom) + " px in " +
                                 std::to_string(client.right) + " x " +
                                 std::to_string(client.bottom));
        SelectObject(dc, previous);
        ReleaseDC(c, dc);
      }
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
  }
  return CallNextHookEx(test_hook, code, wparam, lparam);
}

TEST(DialogFont, NameMessageBoxDrawsItsJapaneseWhole) {
  box_problems.clear();
  box_seen = false;
  test_hook = SetWindowsHookExW(WH_CBT, inspect_box, nullptr, GetCurrentThreadId());
  ASSERT_NE(test_hook, nullptr);
  // "名前は必ず半角で2文字以上、全角で1文字以上必要です。" in code page 932.
  int result = message_box_932(
      nullptr,
      "\x96\xbc\x91\x4f\x82\xcd\x95\x4b\x82\xb8\x94\xbc\x8a\x70\x82\xc5\x32\x95\xb6\x8e"
      "\x9a\x88\xc8\x8f\xe3\x81\x41\x91\x53\x8a\x70\x82\xc5\x31\x95\xb6\x8e\x9a\x88\xc8"
      "\x8f\xe3\x95\x4b\x97\x76\x82\xc5\x82\xb7\x81\x42",
      "ZQ", MB_OK);
  UnhookWindowsHookEx(test_hook);
  EXPECT_TRUE(box_seen);
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(box_problems, std::vector<std::string>());
}

} // namespace

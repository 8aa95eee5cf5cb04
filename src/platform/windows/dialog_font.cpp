// The fonts of the dialog and the message box: see dialog_font.h.
#include "dialog_font.h"

#include <climits>

namespace {

// The longest text measured in one piece: a string-table text.
constexpr int TEXT_UNITS = 1025;
// Characters of the dialog's texts that its font must draw.
const WCHAR JAPANESE_SAMPLE[] = L"\u767b\u9332\u9001\u4fe1\u30b3\u30e1\u30f3\u30c8";
constexpr int JAPANESE_SAMPLE_LENGTH = sizeof(JAPANESE_SAMPLE) / sizeof(WCHAR) - 1;
// The Japanese user-interface faces of Windows, tried first; "" at the end
// is whatever face the font mapper offers for the Japanese character set.
const WCHAR *const JAPANESE_FACES[] = {L"MS UI Gothic", L"Yu Gothic UI", L"Meiryo UI"};
constexpr int MAX_FACES = 48;
constexpr int STRING_BLOCK_SIZE = 16;
// How far a font is made smaller when no face fits at the template's size:
// down to two thirds of its height.
constexpr int SMALLEST_NUMERATOR = 2;
constexpr int SMALLEST_DENOMINATOR = 3;

HFONT dialog_font = nullptr;
HFONT box_font = nullptr;
HHOOK box_hook = nullptr;

struct FaceList {
  WCHAR names[MAX_FACES][LF_FACESIZE];
  int count;
};

void add_face(FaceList *faces, const WCHAR *name) {
  for (int i = 0; i < faces->count; i++)
    if (lstrcmpiW(faces->names[i], name) == 0)
      return;
  if (faces->count < MAX_FACES)
    lstrcpynW(faces->names[faces->count++], name, LF_FACESIZE);
}

int CALLBACK add_proportional_face(const LOGFONTW *font, const TEXTMETRICW *metrics,
                                   DWORD, LPARAM faces) {
  // The flag named "fixed pitch" is set for a font of variable pitch;
  // "@" faces are the vertical forms.
  if ((metrics->tmPitchAndFamily & TMPF_FIXED_PITCH) && font->lfFaceName[0] != L'@')
    add_face((FaceList *)faces, font->lfFaceName);
  return 1;
}

// The faces to try after the dialog's own: Windows' Japanese interface
// faces, then the proportional Japanese faces that the system has.
void japanese_faces(FaceList *faces) {
  faces->count = 0;
  for (const WCHAR *face : JAPANESE_FACES)
    add_face(faces, face);
  HDC dc = GetDC(nullptr);
  if (dc) {
    LOGFONTW wanted = {};
    wanted.lfCharSet = SHIFTJIS_CHARSET;
    EnumFontFamiliesExW(dc, &wanted, add_proportional_face, (LPARAM)faces, 0);
    ReleaseDC(nullptr, dc);
  }
  add_face(faces, L"");
}

HFONT font_like(const LOGFONTW &model, const WCHAR *face, LONG height) {
  LOGFONTW wanted = model;
  wanted.lfCharSet = SHIFTJIS_CHARSET;
  wanted.lfHeight = height;
  wanted.lfWidth = 0;
  lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
  return CreateFontIndirectW(&wanted);
}

// Whether text, drawn as a static draws it, fits width x height pixels in
// the font selected into dc: no line (up to a line end) wider than width,
// spaces at its end aside, as they never push a word to the next line;
// the lines together no taller than height.
bool text_fits(HDC dc, const TEXTMETRICW &metrics, const WCHAR *text, int width,
               int height) {
  int lines = 0;
  const WCHAR *line = text;
  while (*line) {
    const WCHAR *end = line;
    while (*end && *end != L'\n')
      end++;
    const WCHAR *drawn_end = end;
    while (drawn_end > line && (drawn_end[-1] == L' ' || drawn_end[-1] == L'\r'))
      drawn_end--;
    SIZE size = {};
    if (drawn_end > line &&
        !GetTextExtentPoint32W(dc, line, (int)(drawn_end - line), &size))
      return false;
    if (size.cx > width)
      return false;
    lines++;
    line = *end ? end + 1 : end;
  }
  return lines * metrics.tmHeight <= height;
}

struct FitCheck {
  HDC dc;
  TEXTMETRICW metrics;
  HINSTANCE resources;
  int status_id;
  int width;
  int height;
  bool fits;
};

BOOL CALLBACK check_string_block(HMODULE module, LPCWSTR, LPWSTR name, LONG_PTR param) {
  FitCheck *check = (FitCheck *)param;
  if (!IS_INTRESOURCE(name))
    return TRUE;
  UINT first = ((UINT)(UINT_PTR)name - 1) * STRING_BLOCK_SIZE;
  for (UINT id = first; id < first + STRING_BLOCK_SIZE && check->fits; id++) {
    WCHAR text[TEXT_UNITS];
    if (LoadStringW(module, id, text, TEXT_UNITS) > 0)
      check->fits =
          text_fits(check->dc, check->metrics, text, check->width, check->height);
  }
  return check->fits;
}

BOOL CALLBACK check_control(HWND control, LPARAM param) {
  FitCheck *check = (FitCheck *)param;
  WCHAR class_name[16];
  if (!GetClassNameW(control, class_name, 16))
    return TRUE;
  bool is_static = lstrcmpiW(class_name, L"Static") == 0;
  bool is_button = lstrcmpiW(class_name, L"Button") == 0;
  if (!is_static && !is_button)
    return TRUE;
  RECT client;
  GetClientRect(control, &client);
  check->width = client.right;
  check->height = client.bottom;
  if (is_button) {
    // A push button's frame and the focus rectangle inside it.
    check->width -= 4 * GetSystemMetrics(SM_CXEDGE);
    check->height = INT_MAX;
  }
  WCHAR text[TEXT_UNITS];
  GetWindowTextW(control, text, TEXT_UNITS);
  check->fits = text_fits(check->dc, check->metrics, text, check->width, check->height);
  if (check->fits && GetDlgCtrlID(control) == check->status_id)
    EnumResourceNamesW(check->resources, MAKEINTRESOURCEW(6) /* RT_STRING */,
                       check_string_block, (LONG_PTR)check);
  return check->fits;
}

BOOL CALLBACK set_control_font(HWND control, LPARAM font) {
  SendMessageW(control, WM_SETFONT, (WPARAM)font, FALSE);
  return TRUE;
}

void use_dialog_font(HWND dialog, HFONT font) {
  dialog_font = font;
  SendMessageW(dialog, WM_SETFONT, (WPARAM)font, FALSE);
  EnumChildWindows(dialog, set_control_font, (LPARAM)font);
}

// A font like model that draws Japanese, from the faces in turn, or null.
HFONT japanese_font_like(const LOGFONTW &model) {
  for (const WCHAR *face : JAPANESE_FACES) {
    HFONT font = font_like(model, face, model.lfHeight);
    if (font && font_draws_japanese(font))
      return font;
    if (font)
      DeleteObject(font);
  }
  HFONT font = font_like(model, L"", model.lfHeight);
  if (font && font_draws_japanese(font))
    return font;
  if (font)
    DeleteObject(font);
  return nullptr;
}

// The message box's texts in a Japanese font, and the box grown so that
// its text has room in that font.
void give_box_japanese(HWND box) {
  for (HWND child = GetWindow(box, GW_CHILD); child;
       child = GetWindow(child, GW_HWNDNEXT)) {
    WCHAR text[TEXT_UNITS];
    if (GetWindowTextW(child, text, TEXT_UNITS) <= 0)
      continue;
    HFONT font = (HFONT)SendMessageW(child, WM_GETFONT, 0, 0);
    if (!font)
      font = (HFONT)GetStockObject(DEFAULT_GUI_FONT);
    if (font_draws_japanese(font))
      continue;
    LOGFONTW model;
    if (!box_font && GetObjectW(font, sizeof(model), &model))
      box_font = japanese_font_like(model);
    if (!box_font)
      return;
    SendMessageW(child, WM_SETFONT, (WPARAM)box_font, TRUE);
    WCHAR class_name[16];
    if (!GetClassNameW(child, class_name, 16) || lstrcmpiW(class_name, L"Static") != 0)
      continue;
    RECT place;
    GetWindowRect(child, &place);
    MapWindowPoints(nullptr, box, (POINT *)&place, 2);
    RECT needed = {0, 0, place.right - place.left, 0};
    HDC dc = GetDC(child);
    HGDIOBJ previous = SelectObject(dc, box_font);
    DrawTextW(dc, text, -1, &needed,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    SelectObject(dc, previous);
    ReleaseDC(child, dc);
    int wider = needed.right - (place.right - place.left);
    int taller = needed.bottom - (place.bottom - place.top);
    if (wider < 0)
      wider = 0;
    if (taller < 0)
      taller = 0;
    if (!wider && !taller)
      continue;
    // What lies below the text moves down, and to the right by half the
    // width gained, as the box centres its buttons.
    for (HWND other = GetWindow(box, GW_CHILD); other;
         other = GetWindow(other, GW_HWNDNEXT)) {
      RECT at;
      GetWindowRect(other, &at);
      MapWindowPoints(nullptr, box, (POINT *)&at, 2);
      if (other != child && at.top >= place.bottom)
        SetWindowPos(other, nullptr, at.left + wider / 2, at.top + taller, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SetWindowPos(child, nullptr, 0, 0, place.right - place.left + wider,
                 place.bottom - place.top + taller,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT frame;
    GetWindowRect(box, &frame);
    SetWindowPos(box, nullptr, 0, 0, frame.right - frame.left + wider,
                 frame.bottom - frame.top + taller,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

LRESULT CALLBACK watch_for_box(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_ACTIVATE) {
    HWND window = (HWND)wparam;
    WCHAR class_name[16];
    // The message box is a dialog (class "#32770") made on this thread.
    if (GetClassNameW(window, class_name, 16) && lstrcmpW(class_name, L"#32770") == 0 &&
        !GetPropW(window, L"zq-register.box-font")) {
      SetPropW(window, L"zq-register.box-font", (HANDLE)1);
      give_box_japanese(window);
    }
  }
  return CallNextHookEx(box_hook, code, wparam, lparam);
}

} // namespace

bool font_draws_japanese(HFONT font) {
  HDC dc = GetDC(nullptr);
  if (!dc)
    return true;
  HGDIOBJ previous = SelectObject(dc, font);
  WORD glyphs[JAPANESE_SAMPLE_LENGTH];
  DWORD n = GetGlyphIndicesW(dc, JAPANESE_SAMPLE, JAPANESE_SAMPLE_LENGTH, glyphs,
                             GGI_MARK_NONEXISTING_GLYPHS);
  bool all = n != GDI_ERROR;
  for (int i = 0; all && i < JAPANESE_SAMPLE_LENGTH; i++)
    all = glyphs[i] != 0xFFFF;
  SelectObject(dc, previous);
  ReleaseDC(nullptr, dc);
  return all;
}

bool dialog_texts_fit(HWND dialog, HFONT font, HINSTANCE resources, int status_id) {
  FitCheck check = {};
  check.dc = GetDC(dialog);
  if (!check.dc)
    return true;
  HGDIOBJ previous = SelectObject(check.dc, font);
  GetTextMetricsW(check.dc, &check.metrics);
  check.resources = resources;
  check.status_id = status_id;
  check.fits = true;
  EnumChildWindows(dialog, check_control, (LPARAM)&check);
  SelectObject(check.dc, previous);
  ReleaseDC(dialog, check.dc);
  return check.fits;
}

void fit_dialog_font(HWND dialog, HINSTANCE resources, int status_id) {
  HFONT own = (HFONT)SendMessageW(dialog, WM_GETFONT, 0, 0);
  LOGFONTW model;
  if (!own || !GetObjectW(own, sizeof(model), &model))
    return;
  if (font_draws_japanese(own) && dialog_texts_fit(dialog, own, resources, status_id))
    return;
  // The candidates: the template's face (under the system's substitute),
  // then the other Japanese faces; each kept only when it draws Japanese.
  static FaceList faces;
  japanese_faces(&faces);
  bool draws[MAX_FACES + 1];
  draws[0] = font_draws_japanese(own);
  for (int i = 0; i < faces.count; i++) {
    HFONT font = font_like(model, faces.names[i], model.lfHeight);
    draws[i + 1] = font && font_draws_japanese(font);
    if (font)
      DeleteObject(font);
  }
  // The largest size at which one of them fits, from the template's down
  // to the smallest allowed, which is taken when nothing fits.
  LONG height = model.lfHeight < 0 ? -model.lfHeight : model.lfHeight;
  LONG smallest = height * SMALLEST_NUMERATOR / SMALLEST_DENOMINATOR;
  int sign = model.lfHeight < 0 ? -1 : 1;
  for (LONG size = height; size >= smallest && size > 0; size--) {
    for (int i = 0; i <= faces.count; i++) {
      if (!draws[i] || (i == 0 && size == height))
        continue;
      HFONT font = i == 0 ? font_like(model, model.lfFaceName, sign * size)
                          : font_like(model, faces.names[i - 1], sign * size);
      if (!font)
        continue;
      if (dialog_texts_fit(dialog, font, resources, status_id) || size == smallest) {
        use_dialog_font(dialog, font);
        return;
      }
      DeleteObject(font);
    }
  }
}

void release_dialog_font() {
  if (dialog_font) {
    DeleteObject(dialog_font);
    dialog_font = nullptr;
  }
}

int message_box_japanese(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  HHOOK previous_hook = box_hook;
  box_hook = SetWindowsHookExW(WH_CBT, watch_for_box, nullptr, GetCurrentThreadId());
  int result = MessageBoxW(owner, text, caption, type);
  if (box_hook)
    UnhookWindowsHookEx(box_hook);
  box_hook = previous_hook;
  if (box_font && !previous_hook) {
    DeleteObject(box_font);
    box_font = nullptr;
  }
  return result;
}

// The program's ANSI window functions in code page 932, over the Unicode
// ones: the windows hold UTF-16, the program code page 932 bytes.
#include "cp932_window.h"

#include "cp932_bytes.h"
#include "dialog_font.h"
#include "res/resource_ids.h"
#include "winsock_bounds.h"

#include <cstring>
#include <imm.h>

namespace {

constexpr UINT CODE_PAGE_932 = 932;
// The longest text this layer converts in one piece: the string table's
// shared buffer.
constexpr int TEXT_BYTES = 1024;
constexpr int TEXT_UNITS = TEXT_BYTES + 1;
constexpr int DOUBLE_BYTE = 2;
constexpr WCHAR FIRST_PRINTABLE = 0x20;
constexpr WCHAR DELETE_CHARACTER = 0x7F;

const WCHAR LIMIT_PROPERTY[] = L"zq-register.cp932-limit";
const WCHAR PROCEDURE_PROPERTY[] = L"zq-register.edit-procedure";
const WCHAR ACCEPTED_PROPERTY[] = L"zq-register.accepted-text";

DLGPROC program_dialog_proc = nullptr;
HWND running_dialog = nullptr;
HINSTANCE dialog_resources = nullptr;

bool is_surrogate(WCHAR unit) {
  return unit >= 0xD800 && unit <= 0xDFFF;
}

// The code page 932 bytes of one UTF-16 character, or 0 when the code page
// cannot hold it (best-fit look-alikes are not accepted).
int cp932_size_of(WCHAR character) {
  if (is_surrogate(character))
    return 0;
  char bytes[DOUBLE_BYTE];
  BOOL used_default = FALSE;
  int n = WideCharToMultiByte(CODE_PAGE_932, WC_NO_BEST_FIT_CHARS, &character, 1, bytes,
                              sizeof(bytes), nullptr, &used_default);
  return n > 0 && !used_default ? n : 0;
}

// The code page 932 bytes that units of text take.
int cp932_size_of(const WCHAR *text, int units) {
  if (units <= 0)
    return 0;
  int n =
      WideCharToMultiByte(CODE_PAGE_932, 0, text, units, nullptr, 0, nullptr, nullptr);
  return n > 0 ? n : 0;
}

// Dispatches the messages that are waiting, so that the dialog keeps
// painting and tracking the mouse while a socket call waits.
void pump_messages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage((int)message.wParam);
      return;
    }
    if (running_dialog && IsDialogMessageW(running_dialog, &message))
      continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

INT_PTR CALLBACK dialog_proc_wide(HWND dialog, UINT message, WPARAM wparam,
                                  LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    running_dialog = dialog;
    fit_dialog_font(dialog, dialog_resources, IDC_STATUS);
  }
  INT_PTR result =
      program_dialog_proc ? program_dialog_proc(dialog, message, wparam, lparam) : FALSE;
  // A dialog procedure gives most messages' results through DWLP_MSGRESULT.
  // Without it the controls would take TRUE for WM_SETCURSOR as "not set"
  // and put their own cursor back over the wait cursor.
  if (message == WM_SETCURSOR && result)
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
  return result;
}

size_t edit_limit(HWND edit) {
  return (size_t)(UINT_PTR)GetPropW(edit, LIMIT_PROPERTY);
}

// The code page 932 bytes that the edit's text takes outside its
// selection: what stays when typing replaces the selection.
size_t bytes_outside_selection(HWND edit) {
  WCHAR text[TEXT_UNITS];
  int units = GetWindowTextW(edit, text, TEXT_UNITS);
  DWORD start = 0;
  DWORD end = 0;
  SendMessageW(edit, EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
  if (start > (DWORD)units)
    start = (DWORD)units;
  if (end > (DWORD)units)
    end = (DWORD)units;
  if (end < start)
    end = start;
  return (size_t)(cp932_size_of(text, (int)start) +
                  cp932_size_of(text + end, units - (int)end));
}

// The text that an edit held after the last message it handled, as this
// layer let it stand: what the next change is compared with.
struct AcceptedText {
  WCHAR text[TEXT_UNITS];
};

AcceptedText *accepted_text(HWND edit) {
  return (AcceptedText *)GetPropW(edit, ACCEPTED_PROPERTY);
}

void remember_text(HWND edit) {
  if (AcceptedText *accepted = accepted_text(edit))
    GetWindowTextW(edit, accepted->text, TEXT_UNITS);
}

bool is_control(WCHAR unit) {
  return unit < FIRST_PRINTABLE || unit == DELETE_CHARACTER;
}

// Whatever way text entered the edit (a key, an input method, Ctrl+V,
// Shift+Insert, the context menu, a message from another program), what it
// added is judged here, once, against the text that stood before: control
// characters are dropped, characters that code page 932 cannot hold are
// skipped, and the addition stops at the first character that does not fit
// the limit in code page 932 bytes. A beep tells that something was left
// out. Text that the program sets (WM_SETTEXT) is taken as it is.
void filter_addition(HWND edit) {
  AcceptedText *accepted = accepted_text(edit);
  if (!accepted)
    return;
  WCHAR now[TEXT_UNITS];
  int units = GetWindowTextW(edit, now, TEXT_UNITS);
  if (lstrcmpW(now, accepted->text) == 0)
    return;
  int old_units = lstrlenW(accepted->text);
  int common = units < old_units ? units : old_units;
  int prefix = 0;
  while (prefix < common && now[prefix] == accepted->text[prefix])
    prefix++;
  int suffix = 0;
  while (suffix < common - prefix &&
         now[units - 1 - suffix] == accepted->text[old_units - 1 - suffix])
    suffix++;
  size_t kept =
      (size_t)(cp932_size_of(now, prefix) + cp932_size_of(now + units - suffix, suffix));
  size_t limit = edit_limit(edit);
  size_t room = kept < limit ? limit - kept : 0;

  WCHAR result[TEXT_UNITS];
  int n = 0;
  for (; n < prefix; n++)
    result[n] = now[n];
  bool left_out = false;
  size_t used = 0;
  for (int i = prefix; i < units - suffix; i++) {
    int size = is_control(now[i]) ? 0 : cp932_size_of(now[i]);
    if (size == 0) {
      left_out = true;
      continue;
    }
    if (used + (size_t)size > room) {
      left_out = true;
      break;
    }
    result[n++] = now[i];
    used += (size_t)size;
  }
  int caret = n;
  for (int i = units - suffix; i < units; i++)
    result[n++] = now[i];
  result[n] = L'\0';
  if (left_out) {
    // Through WM_SETTEXT, which takes the result as the accepted text.
    SetWindowTextW(edit, result);
    SendMessageW(edit, EM_SETSEL, (WPARAM)caret, (LPARAM)caret);
    MessageBeep(MB_OK);
  }
  lstrcpyW(accepted->text, result);
}

LRESULT CALLBACK edit_limit_proc(HWND edit, UINT message, WPARAM wparam, LPARAM lparam) {
  WNDPROC original = (WNDPROC)GetPropW(edit, PROCEDURE_PROPERTY);
  switch (message) {
  case WM_CHAR: {
    WCHAR character = (WCHAR)wparam;
    if (is_control(character))
      break; // editing keys: backspace and the control combinations
    int size = cp932_size_of(character);
    if (size == 0 || bytes_outside_selection(edit) + (size_t)size > edit_limit(edit)) {
      MessageBeep(MB_OK);
      return 0;
    }
    break;
  }
  case WM_IME_CHAR:
    // The default handling turns it into WM_CHAR, which is judged above.
    return DefWindowProcW(edit, message, wparam, lparam);
  case WM_IME_COMPOSITION:
    if (lparam & GCS_RESULTSTR)
      return DefWindowProcW(edit, message, wparam, lparam);
    break;
  case WM_NCDESTROY:
    SetWindowLongPtrW(edit, GWLP_WNDPROC, (LONG_PTR)original);
    RemovePropW(edit, PROCEDURE_PROPERTY);
    RemovePropW(edit, LIMIT_PROPERTY);
    if (AcceptedText *accepted = (AcceptedText *)RemovePropW(edit, ACCEPTED_PROPERTY))
      HeapFree(GetProcessHeap(), 0, accepted);
    return CallWindowProcW(original, edit, message, wparam, lparam);
  default:
    break;
  }
  LRESULT result = CallWindowProcW(original, edit, message, wparam, lparam);
  // Reading the text sends messages of its own to the edit: one judgement
  // at a time.
  static bool judging = false;
  if (!judging) {
    judging = true;
    if (message == WM_SETTEXT)
      remember_text(edit);
    else
      filter_addition(edit);
    judging = false;
  }
  return result;
}

void limit_edit_bytes(HWND edit, size_t limit) {
  if (!edit)
    return;
  SetPropW(edit, LIMIT_PROPERTY, (HANDLE)(UINT_PTR)limit);
  if (!GetPropW(edit, PROCEDURE_PROPERTY)) {
    if (AcceptedText *accepted =
            (AcceptedText *)HeapAlloc(GetProcessHeap(), 0, sizeof(AcceptedText))) {
      SetPropW(edit, ACCEPTED_PROPERTY, (HANDLE)accepted);
      remember_text(edit);
    }
    LONG_PTR original = GetWindowLongPtrW(edit, GWLP_WNDPROC);
    SetPropW(edit, PROCEDURE_PROPERTY, (HANDLE)original);
    SetWindowLongPtrW(edit, GWLP_WNDPROC, (LONG_PTR)edit_limit_proc);
  }
}

} // namespace

int cp932_to_wide(const char *text, WCHAR *out, int out_count) {
  if (out_count <= 0)
    return 0;
  out[0] = L'\0';
  if (!text)
    return 0;
  // Each character of the code page is one UTF-16 unit: as many characters
  // as out has room for.
  int length = 0;
  for (int characters = 0; text[length] && characters < out_count - 1; characters++)
    length += cp932_is_lead_byte((unsigned char)text[length]) && text[length + 1] ? 2 : 1;
  int n = MultiByteToWideChar(CODE_PAGE_932, 0, text, length, out, out_count - 1);
  if (n <= 0)
    n = 0;
  out[n] = L'\0';
  return n;
}

int wide_to_cp932(const WCHAR *text, int length, char *out, int out_size) {
  if (out_size <= 0)
    return 0;
  out[0] = '\0';
  if (length > TEXT_UNITS)
    length = TEXT_UNITS;
  char converted[TEXT_UNITS * DOUBLE_BYTE];
  int n = length > 0 ? WideCharToMultiByte(CODE_PAGE_932, 0, text, length, converted,
                                           sizeof(converted), nullptr, nullptr)
                     : 0;
  if (n <= 0)
    return 0;
  int kept = (int)cp932_fit(converted, (size_t)n, (size_t)out_size - 1);
  memcpy(out, converted, (size_t)kept);
  out[kept] = '\0';
  return kept;
}

INT_PTR dialog_box_param_932(HINSTANCE instance, LPCSTR template_name, HWND owner,
                             DLGPROC dialog_proc, LPARAM init_param) {
  WCHAR name[TEXT_UNITS];
  LPCWSTR wide_name = (LPCWSTR)template_name;
  if (!IS_INTRESOURCE(template_name)) {
    cp932_to_wide(template_name, name, TEXT_UNITS);
    wide_name = name;
  }
  DLGPROC previous_proc = program_dialog_proc;
  HWND previous_dialog = running_dialog;
  HINSTANCE previous_resources = dialog_resources;
  dialog_resources = instance;
  void (*previous_hook)(void) = socket_wait_hook;
  program_dialog_proc = dialog_proc;
  socket_wait_hook = pump_messages;
  INT_PTR result =
      DialogBoxParamW(instance, wide_name, owner, dialog_proc_wide, init_param);
  release_dialog_font();
  socket_wait_hook = previous_hook;
  dialog_resources = previous_resources;
  running_dialog = previous_dialog;
  program_dialog_proc = previous_proc;
  return result;
}

BOOL set_window_text_932(HWND window, LPCSTR text) {
  WCHAR wide[TEXT_UNITS];
  cp932_to_wide(text, wide, TEXT_UNITS);
  return SetWindowTextW(window, wide);
}

BOOL set_dlg_item_text_932(HWND dialog, int id, LPCSTR text) {
  WCHAR wide[TEXT_UNITS];
  cp932_to_wide(text, wide, TEXT_UNITS);
  return SetDlgItemTextW(dialog, id, wide);
}

int get_window_text_932(HWND window, LPSTR buffer, int count) {
  if (!buffer || count <= 0)
    return 0;
  WCHAR wide[TEXT_UNITS];
  int units = GetWindowTextW(window, wide, TEXT_UNITS);
  return wide_to_cp932(wide, units, buffer, count);
}

LRESULT send_dlg_item_message_932(HWND dialog, int id, UINT message, WPARAM wparam,
                                  LPARAM lparam) {
  if (message == EM_LIMITTEXT) {
    // The edit's own limit counts UTF-16 units; a limit of n bytes never
    // admits more than n characters, so it stays as a bound behind this one.
    limit_edit_bytes(GetDlgItem(dialog, id),
                     wparam ? (size_t)wparam : (size_t)0x7FFFFFFE);
  }
  return SendDlgItemMessageW(dialog, id, message, wparam, lparam);
}

int load_string_932(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
  if (!buffer || size <= 0)
    return 0;
  WCHAR wide[TEXT_UNITS];
  int units = LoadStringW(instance, id, wide, TEXT_UNITS);
  if (units <= 0) {
    buffer[0] = '\0';
    return 0;
  }
  return wide_to_cp932(wide, units, buffer, size);
}

int message_box_932(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  WCHAR wide_text[TEXT_UNITS];
  WCHAR wide_caption[TEXT_UNITS];
  cp932_to_wide(text, wide_text, TEXT_UNITS);
  cp932_to_wide(caption, wide_caption, TEXT_UNITS);
  return message_box_japanese(owner, wide_text, caption ? wide_caption : nullptr, type);
}

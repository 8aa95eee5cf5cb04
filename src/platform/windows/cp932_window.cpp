// The program's ANSI window functions in code page 932, over the Unicode
// ones: the windows hold UTF-16, the program code page 932 bytes.
#include "cp932_window.h"

#include "cp932_bytes.h"
#include "dialog_font.h"
#include "edit_input.h"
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
// The character that Ctrl+V types: the edit pastes on it.
constexpr WCHAR CTRL_V = 0x16;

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
// selection: what stays when typing or a paste replaces the selection.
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

// What an edit takes of units of text into room bytes, by the edit input
// rule (edit_input.h), into out (out_count units with the NUL); returns
// the units written. left_out tells whether anything was dropped or cut.
int take_units(const WCHAR *text, size_t units, size_t room, WCHAR *out, int out_count,
               bool &left_out) {
  EditInsertion insertion(room);
  int n = 0;
  for (size_t i = 0; i < units && n < out_count - 1; i++) {
    if (insertion.full()) {
      insertion.left_out = true;
      break;
    }
    if (insertion.take(text[i], (size_t)cp932_size_of(text[i])))
      out[n++] = text[i];
  }
  out[n] = L'\0';
  left_out = insertion.left_out;
  return n;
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

// Set while the program's own text goes into a window
// (set_window_text_932, set_dlg_item_text_932): an edit takes it without
// the limit's cut.
bool program_text = false;

// Set while this layer works on an edit: reading its text and selection
// sends messages of their own to it, which must not be judged as changes.
bool judging = false;

struct Judging {
  bool outer = judging;
  Judging() { judging = true; }
  ~Judging() { judging = outer; }
  Judging(const Judging &) = delete;
  Judging &operator=(const Judging &) = delete;
};

// A text set through WM_SETTEXT. The program's own text is taken by the
// rule without the cut; a text that another program sets is taken as
// typing it into the emptied edit would take it.
LRESULT set_text(HWND edit, WNDPROC original, WPARAM wparam, const WCHAR *text) {
  Judging judging_now;
  size_t units = text ? (size_t)lstrlenW(text) : 0;
  WCHAR taken[TEXT_UNITS];
  bool left_out = false;
  take_units(text, units, program_text ? EDIT_ROOM_UNBOUNDED : edit_limit(edit), taken,
             TEXT_UNITS, left_out);
  LRESULT result = CallWindowProcW(original, edit, WM_SETTEXT, wparam, (LPARAM)taken);
  remember_text(edit);
  return result;
}

// Text put in place of the selection by a paste or by EM_REPLACESEL: as
// many characters as typing them would leave there, in the room that the
// limit leaves beside the rest of the text. A beep tells that something
// was left out; when nothing could go in, the selection stays.
void replace_selection(HWND edit, WNDPROC original, WPARAM undo, const WCHAR *text,
                       size_t units) {
  Judging judging_now;
  size_t room = edit_room(edit_limit(edit), bytes_outside_selection(edit));
  WCHAR taken[TEXT_UNITS];
  bool left_out = false;
  int n = take_units(text, units, room, taken, TEXT_UNITS, left_out);
  if (n > 0 || units == 0)
    CallWindowProcW(original, edit, EM_REPLACESEL, undo, (LPARAM)taken);
  remember_text(edit);
  if (left_out)
    MessageBeep(MB_OK);
}

// The clipboard's text in place of the selection: WM_PASTE, Ctrl+V and
// Shift+Insert.
void paste(HWND edit, WNDPROC original) {
  if (GetWindowLongW(edit, GWL_STYLE) & ES_READONLY)
    return;
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(edit))
    return;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const WCHAR *text = (const WCHAR *)GlobalLock(data)) {
      size_t most = GlobalSize(data) / sizeof(WCHAR);
      size_t units = 0;
      while (units < most && text[units])
        units++;
      replace_selection(edit, original, TRUE, text, units);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
}

// Whatever other way text entered the edit (an input method, the context
// menu, a drop, a message this layer does not know), what it added is
// judged here after the edit handled it, against the text that stood
// before, by the same rule. A beep tells that something was left out.
void filter_addition(HWND edit, WNDPROC original) {
  AcceptedText *accepted = accepted_text(edit);
  if (!accepted)
    return;
  Judging judging_now;
  WCHAR now[TEXT_UNITS];
  int units = GetWindowTextW(edit, now, TEXT_UNITS);
  if (lstrcmpW(now, accepted->text) == 0)
    return;
  EditChange change =
      edit_change(accepted->text, (size_t)lstrlenW(accepted->text), now, (size_t)units);
  int prefix = (int)change.prefix;
  int suffix = (int)change.suffix;
  size_t kept =
      (size_t)(cp932_size_of(now, prefix) + cp932_size_of(now + units - suffix, suffix));

  WCHAR result[TEXT_UNITS];
  memcpy(result, now, (size_t)prefix * sizeof(WCHAR));
  bool left_out = false;
  int n = prefix + take_units(now + prefix, (size_t)(units - prefix - suffix),
                              edit_room(edit_limit(edit), kept), result + prefix,
                              TEXT_UNITS - prefix, left_out);
  int caret = n;
  for (int i = units - suffix; i < units; i++)
    result[n++] = now[i];
  result[n] = L'\0';
  if (left_out) {
    CallWindowProcW(original, edit, WM_SETTEXT, 0, (LPARAM)result);
    CallWindowProcW(original, edit, EM_SETSEL, (WPARAM)caret, (LPARAM)caret);
    MessageBeep(MB_OK);
  }
  lstrcpyW(accepted->text, result);
}

bool key_is_down(int key) {
  return GetKeyState(key) < 0;
}

LRESULT CALLBACK edit_limit_proc(HWND edit, UINT message, WPARAM wparam, LPARAM lparam) {
  WNDPROC original = (WNDPROC)GetPropW(edit, PROCEDURE_PROPERTY);
  switch (message) {
  case WM_SETTEXT:
    return set_text(edit, original, wparam, (const WCHAR *)lparam);
  case EM_REPLACESEL: {
    const WCHAR *text = (const WCHAR *)lparam;
    replace_selection(edit, original, wparam, text, text ? (size_t)lstrlenW(text) : 0);
    return 0;
  }
  case WM_PASTE:
    paste(edit, original);
    return 0;
  case WM_KEYDOWN:
    if (wparam == VK_INSERT && key_is_down(VK_SHIFT) && !key_is_down(VK_CONTROL) &&
        !key_is_down(VK_MENU)) {
      paste(edit, original);
      return 0;
    }
    break;
  case WM_CHAR: {
    WCHAR character = (WCHAR)wparam;
    if (character == CTRL_V) {
      paste(edit, original);
      return 0;
    }
    if (edit_drops_control(character))
      break; // editing keys: backspace and the control combinations
    size_t room = 0;
    {
      Judging judging_now;
      room = edit_room(edit_limit(edit), bytes_outside_selection(edit));
    }
    EditInsertion insertion(room);
    if (!insertion.take(character, (size_t)cp932_size_of(character))) {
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
  if (!judging)
    filter_addition(edit, original);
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

// The program's own text for a window. An edit that counts its limit in
// code page 932 bytes shows it by the rule of the user's input without the
// cut (set_text): a byte sequence that the code page does not map is
// dropped here like a character that it cannot hold.
void program_text_for(HWND window, const char *text, WCHAR *out) {
  if (!window || !GetPropW(window, PROCEDURE_PROPERTY) || !text) {
    cp932_to_wide(text, out, TEXT_UNITS);
    return;
  }
  int n = 0;
  for (size_t i = 0; text[i] && n < TEXT_UNITS - 1;) {
    int length = cp932_is_lead_byte((unsigned char)text[i]) && text[i + 1] ? 2 : 1;
    if (MultiByteToWideChar(CODE_PAGE_932, MB_ERR_INVALID_CHARS, text + i, length,
                            out + n, 1) == 1)
      n++;
    i += (size_t)length;
  }
  out[n] = L'\0';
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
  program_text_for(window, text, wide);
  bool outer = program_text;
  program_text = true;
  BOOL done = SetWindowTextW(window, wide);
  program_text = outer;
  return done;
}

BOOL set_dlg_item_text_932(HWND dialog, int id, LPCSTR text) {
  return set_window_text_932(GetDlgItem(dialog, id), text);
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
    // The edit's own limit counts UTF-16 units and would cut a paste before
    // this layer could judge it; the edit may hold as much as this layer
    // reads, and the byte limit is this layer's.
    limit_edit_bytes(GetDlgItem(dialog, id),
                     wparam ? (size_t)wparam : (size_t)0x7FFFFFFE);
    return SendDlgItemMessageW(dialog, id, EM_LIMITTEXT, TEXT_BYTES, 0);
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

// The ways text enters an edit window in the edit tests, each as a user or
// another program brings it: a key at a time, an input method's characters,
// a message that sets the whole text or replaces the selection, a paste by
// WM_PASTE, Ctrl+V or Shift+Insert; or none, where the text is the
// program's own (loaded before the window stands).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

enum class EntryWay {
  typed,
  input_method,
  set_text,
  replace_selection,
  paste_message,
  ctrl_v,
  shift_insert,
  loaded
};

// The way's name in a failure's trace.
inline const char *entry_way_label(EntryWay way) {
  static const char *const LABELS[] = {"typed",        "an input method's WM_IME_CHAR",
                                       "WM_SETTEXT",   "EM_REPLACESEL",
                                       "WM_PASTE",     "Ctrl+V",
                                       "Shift+Insert", "loaded"};
  static_assert(sizeof(LABELS) / sizeof(LABELS[0]) == (size_t)EntryWay::loaded + 1,
                "a label for each way");
  return LABELS[(int)way];
}

// Puts text on the clipboard as Unicode text, the clipboard opened by owner.
inline void put_on_clipboard(HWND owner, const std::wstring &text) {
  ASSERT_TRUE(OpenClipboard(owner));
  EmptyClipboard();
  HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(WCHAR));
  memcpy(GlobalLock(data), text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  GlobalUnlock(data);
  SetClipboardData(CF_UNICODETEXT, data);
  CloseClipboard();
}

// Enters text into edit by way; a clipboard that does not open is a fatal
// failure of the calling test.
inline void enter_text(HWND edit, EntryWay way, const std::wstring &text) {
  switch (way) {
  case EntryWay::typed:
    for (WCHAR c : text)
      if (c >= 0x20) // a control character is an editing key, not text
        SendMessageW(edit, WM_CHAR, c, 0);
    break;
  case EntryWay::input_method: {
    for (WCHAR c : text)
      if (c >= 0x20)
        SendMessageW(edit, WM_IME_CHAR, c, 0);
    // The characters may come on as posted WM_CHAR messages.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageW(&message);
    break;
  }
  case EntryWay::set_text:
    SendMessageW(edit, WM_SETTEXT, 0, (LPARAM)text.c_str());
    break;
  case EntryWay::replace_selection:
    SendMessageW(edit, EM_REPLACESEL, TRUE, (LPARAM)text.c_str());
    break;
  case EntryWay::paste_message:
    ASSERT_NO_FATAL_FAILURE(put_on_clipboard(edit, text));
    SendMessageW(edit, WM_PASTE, 0, 0);
    break;
  case EntryWay::ctrl_v:
    ASSERT_NO_FATAL_FAILURE(put_on_clipboard(edit, text));
    SendMessageW(edit, WM_CHAR, 0x16, 0);
    break;
  case EntryWay::shift_insert: {
    ASSERT_NO_FATAL_FAILURE(put_on_clipboard(edit, text));
    BYTE keys[256];
    GetKeyboardState(keys);
    BYTE shift = keys[VK_SHIFT];
    keys[VK_SHIFT] = 0x80;
    SetKeyboardState(keys);
    SendMessageW(edit, WM_KEYDOWN, VK_INSERT, 0);
    keys[VK_SHIFT] = shift;
    SetKeyboardState(keys);
    break;
  }
  case EntryWay::loaded:
    break;
  }
}

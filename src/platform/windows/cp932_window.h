// The ANSI window functions of the program, in code page 932 whatever the
// system's ANSI code page is.
//
// The program's texts are code page 932 bytes. The real ANSI functions
// would read and give them in the system's code page, which shows mojibake
// and turns typed Japanese into "?" on a system that is not set to
// Japanese. These take and give code page 932 bytes and talk to the
// windows in UTF-16.
//
// Implemented:
//  [X] dialog_box_param_932: the dialog as a Unicode window; the dialog
//      procedure's TRUE for WM_SETCURSOR kept as the message's result, so
//      that the wait cursor stays over the controls too; socket waits pump
//      the dialog's messages meanwhile; a font in which its Japanese texts
//      are drawn whole (dialog_font.h)
//  [X] set_window_text_932, set_dlg_item_text_932: code page 932 in
//  [X] get_window_text_932: code page 932 out, at most count - 1 bytes and
//      never half a character
//  [X] send_dlg_item_message_932: EM_LIMITTEXT counts code page 932 bytes.
//      Every way text enters such an edit is taken by the edit input rule
//      (edit_input.h): a typed character, an input method's, WM_SETTEXT and
//      EM_REPLACESEL from another program, a paste by WM_PASTE, Ctrl+V or
//      Shift+Insert, judged before the edit sees the text; any other way
//      (the context menu, a message this layer does not know) judged on
//      the edit's text after each message it handled. A beep tells that
//      something typed or pasted was left out. The program's own text is
//      taken by the same rule without the cut. Other messages pass through
//      unchanged
//  [X] load_string_932: the string table's UTF-16 texts in code page 932
//  [X] message_box_932: caption and text in code page 932, drawn in a font
//      that has Japanese (dialog_font.h)
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

INT_PTR dialog_box_param_932(HINSTANCE instance, LPCSTR template_name, HWND owner,
                             DLGPROC dialog_proc, LPARAM init_param);
BOOL set_window_text_932(HWND window, LPCSTR text);
BOOL set_dlg_item_text_932(HWND dialog, int id, LPCSTR text);
int get_window_text_932(HWND window, LPSTR buffer, int count);
LRESULT send_dlg_item_message_932(HWND dialog, int id, UINT message, WPARAM wparam,
                                  LPARAM lparam);
int load_string_932(HINSTANCE instance, UINT id, LPSTR buffer, int size);
int message_box_932(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Code page 932 text as UTF-16 into out (out_count units with the NUL);
// returns the units written before the NUL.
int cp932_to_wide(const char *text, WCHAR *out, int out_count);
// UTF-16 text as code page 932 into out, at most out_size - 1 bytes and
// never half a character; returns the bytes written before the NUL.
int wide_to_cp932(const WCHAR *text, int length, char *out, int out_size);

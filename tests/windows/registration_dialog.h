// The program's registration dialog made from its resources, for the
// tests that look at what its template gives.
#pragma once

#include "cp932_window.h"

#include "res/resource_ids.h"

#include <windows.h>

// A dialog procedure that leaves every message to the dialog manager.
inline INT_PTR CALLBACK quiet_dialog_proc(HWND, UINT, WPARAM, LPARAM) {
  return FALSE;
}

// The dialog made modeless, with quiet_dialog_proc; nullptr when it could
// not be made. The caller destroys it.
inline HWND create_registration_dialog() {
  return CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_REGISTRATION),
                            nullptr, quiet_dialog_proc, 0);
}

// The dialog run as the program runs it, in code page 932, with proc as
// its procedure (which ends it); what it ended with.
inline INT_PTR run_registration_dialog(DLGPROC proc) {
  return dialog_box_param_932(GetModuleHandleA(nullptr),
                              MAKEINTRESOURCEA(IDD_REGISTRATION), nullptr, proc, 0);
}

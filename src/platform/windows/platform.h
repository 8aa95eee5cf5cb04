// Everything of the platform that the core is written against, on Windows:
// the real Win32, Winsock 1.1 and C run-time names, with a few of them
// routed through this layer where the program behaves better than the bare
// calls would.
//
// Routed through the layer:
//  [X] connect, send, recv, gethostbyname: bounded by the socket time-outs
//      and waiting in slices that keep the dialog painted; closesocket
//      forgetting the connection's time (winsock_bounds.h)
//  [X] DialogBoxParamA, SetWindowTextA, SetDlgItemTextA, GetWindowTextA,
//      SendDlgItemMessageA, LoadStringA, MessageBoxA: texts converted with
//      code page 932 whatever the system's ANSI code page, and edit limits
//      counted in code page 932 bytes (cp932_window.h)
//  [X] _fsopen: regular files only, and never waiting (crt_files.h)
// Everything else is the real thing.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winsock.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include "cp932_window.h"
#include "crt_files.h"
#include "winsock_bounds.h"
#include "winsock_calls.h"

#include "win32_widths.h"

// Every Winsock call goes through the replaceable table (winsock_calls.h);
// the bounded ones through the layer's waits first.
#define WSAStartup(version, data) winsock_calls.startup(version, data)
#define WSACleanup() winsock_calls.cleanup()
#define socket(family, type, protocol) winsock_calls.socket(family, type, protocol)
#define closesocket(s) closesocket_bounded(s)
#define connect(s, name, namelen) connect_bounded(s, name, namelen)
#define send(s, buf, len, flags) send_whole(s, buf, len, flags)
#define recv(s, buf, len, flags) recv_bounded(s, buf, len, flags)
#define gethostbyname(name) gethostbyname_bounded(name)

#define DialogBoxParamA(instance, name, owner, proc, param)                              \
  dialog_box_param_932(instance, name, owner, proc, param)
#define SetWindowTextA(window, text) set_window_text_932(window, text)
#define SetDlgItemTextA(dialog, id, text) set_dlg_item_text_932(dialog, id, text)
#define GetWindowTextA(window, buffer, count) get_window_text_932(window, buffer, count)
#define SendDlgItemMessageA(dialog, id, message, wparam, lparam)                         \
  send_dlg_item_message_932(dialog, id, message, wparam, lparam)
#define LoadStringA(instance, id, buffer, size)                                          \
  load_string_932(instance, id, buffer, size)
#define MessageBoxA(owner, text, caption, type)                                          \
  message_box_932(owner, text, caption, type)

#define _fsopen(path, mode, share_flag) fsopen_regular(path, mode, share_flag)

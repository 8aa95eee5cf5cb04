// The dialog while an exchange waits: socket waits dispatch the dialog's
// messages (it keeps painting and answering), and a dialog procedure's TRUE
// for WM_SETCURSOR reaches the window that asked, so that the wait cursor
// stays over the controls.
#include "cp932_window.h"
#include "winsock_bounds.h"

#include "loopback_listener.h"
#include "registration_dialog.h"
#include "support/saved_settings.h"

#include "res/resource_ids.h"

#include <gtest/gtest.h>

namespace {

constexpr UINT_PTR TICK_TIMER = 1;
constexpr UINT TICK_MS = 20;

SOCKET silent_client = INVALID_SOCKET;
int ticks_during_wait = 0;
bool waiting = false;
int wait_result = -2;
LRESULT cursor_answer = -1;

INT_PTR CALLBACK waiting_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
  case WM_INITDIALOG:
    SetTimer(dialog, TICK_TIMER, TICK_MS, nullptr);
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    return FALSE;
  case WM_TIMER:
    if (wparam == TICK_TIMER && waiting)
      ticks_during_wait++;
    return TRUE;
  case WM_SETCURSOR:
    // As the program's procedure does while busy.
    SetCursor(LoadCursorW(nullptr, (LPCWSTR)IDC_WAIT));
    return TRUE;
  case WM_COMMAND:
    if (wparam == IDOK) {
      // An exchange's wait on a peer that stays silent, inside the command,
      // as the registration runs it.
      char buffer[16];
      waiting = true;
      wait_result = recv_bounded(silent_client, buffer, sizeof(buffer), 0);
      waiting = false;
      // A control asks its dialog for the cursor first.
      cursor_answer = SendMessageW(dialog, WM_SETCURSOR,
                                   (WPARAM)GetDlgItem(dialog, IDC_NAME_EDIT), HTCLIENT);
      KillTimer(dialog, TICK_TIMER);
      EndDialog(dialog, 0);
    }
    return FALSE;
  default:
    return FALSE;
  }
}

// The sockets and the socket library of the test, released on every path.
struct TestSockets {
  SOCKET listener = INVALID_SOCKET;
  SOCKET peer = INVALID_SOCKET;
  bool started = false;
  ~TestSockets() {
    for (SOCKET s : {peer, silent_client, listener})
      if (s != INVALID_SOCKET)
        closesocket(s);
    silent_client = INVALID_SOCKET;
    if (started)
      WSACleanup();
  }
};

TEST(DialogWait, SocketWaitsKeepTheDialogAnsweringAndTheCursorAnswerReachesIt) {
  TestSockets sockets;
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  sockets.started = true;
  sockaddr_in address;
  sockets.listener = listen_on_loopback(address);
  ASSERT_NE(sockets.listener, INVALID_SOCKET);
  silent_client = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect_bounded(silent_client, (sockaddr *)&address, sizeof(address)), 0);
  sockets.peer = accept(sockets.listener, nullptr, nullptr);
  ASSERT_NE(sockets.peer, INVALID_SOCKET);

  {
    SavedSettings saved;
    socket_timeouts = {5000, 500, 60000};
    run_registration_dialog(waiting_proc);
  }

  EXPECT_EQ(wait_result, 0) << "the silent peer's reply did not end";
  EXPECT_GT(ticks_during_wait, 0) << "no message reached the dialog while it waited";
  EXPECT_EQ(cursor_answer, TRUE);
}

} // namespace

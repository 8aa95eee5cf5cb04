// The registration dialog on the headless renderer against a loopback
// peer: the fixture that the dialog's sequence tests share. A table test
// that runs several rows in one test calls SetUp at each row's start and
// close_dialog or end_row at its end.
#pragma once

#include "app/dialog.h"
#include "app/launch_options.h"
#include "dialog_manager.h"
#include "headless_renderer.h"
#include "loopback_peer.h"
#include "res/resource_ids.h"
#include "support/program_state.h"
#include "support/test_files.h"
#include "win32_dialog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

class HeadlessDialogTest : public ::testing::Test {
public:
  void SetUp() override {
    reset_program_state();
    strcpy(launch_options.host, "127.0.0.1");
  }
  void TearDown() override {
    if (dialog)
      dialog_manager().destroy_dialog(dialog);
  }

  // A peer that gives replies, one a connection, on the port the program
  // is told.
  void serve(std::vector<std::string> replies) {
    peer = std::make_unique<LoopbackPeer>(std::move(replies));
    launch_options.port = peer->port();
  }
  Dialog &open() {
    dialog = dialog_manager().create_dialog(*find_dialog_template(IDD_REGISTRATION),
                                            dialog_proc, 0);
    return *dialog;
  }
  // The dialog and the peer of a row gone.
  void close_dialog() {
    dialog_manager().destroy_dialog(dialog);
    dialog = nullptr;
    peer.reset();
  }
  // Those and the row's record and identity files gone.
  void end_row() {
    close_dialog();
    remove("zq.sav");
    remove("zqhi.sav");
  }

  ScratchDirectory scratch;
  HeadlessRenderer renderer;
  std::unique_ptr<LoopbackPeer> peer;
  Dialog *dialog = nullptr;
};

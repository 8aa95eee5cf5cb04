// What a test may change of the program's process-wide settings for itself:
// the launch options, the socket time-outs and the socket wait hook. A
// fixture holds one as a member: made before the fixture's SetUp, it puts
// all three back as they were once the test has ended.
#pragma once

#include "app/launch_options.h"
#include "socket_timeouts.h"

class SavedSettings {
public:
  SavedSettings()
      : options_(launch_options), timeouts_(socket_timeouts), hook_(socket_wait_hook) {}
  ~SavedSettings() {
    launch_options = options_;
    socket_timeouts = timeouts_;
    socket_wait_hook = hook_;
  }
  SavedSettings(const SavedSettings &) = delete;
  SavedSettings &operator=(const SavedSettings &) = delete;

private:
  LaunchOptions options_;
  SocketTimeouts timeouts_;
  void (*hook_)(void);
};

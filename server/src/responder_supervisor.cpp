// The supervisor of --restart: it holds the listening socket and serves
// nothing; a child process serves, and a child that dies (a crash, kill -9)
// is started again at once. Connections that arrive meanwhile wait in the
// socket's backlog for the new child. The child ends with its supervisor.
#include "responder_supervisor.h"

#include "rankd_log.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int RESTART_PAUSE_MS = 500; // after a child that lived under a second

} // namespace

void serve_in_children() {
  const pid_t supervisor = getpid();
  for (;;) {
    auto started = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
      // The child ends with its supervisor (also when that was killed), so
      // that a stopped service leaves no responder behind.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != supervisor)
        _exit(1);
      return;
    }
    if (child < 0) {
      log_line("cannot start a responder process: %s", strerror(errno));
      std::this_thread::sleep_for(std::chrono::seconds(1));
      continue;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
      log_line("the responder (process %d) was ended by signal %d; starting it again",
               (int)child, WTERMSIG(status));
    else
      log_line("the responder (process %d) exited with status %d; starting it again",
               (int)child, WEXITSTATUS(status));
    // A child that fails at once is not started again in a tight loop.
    if (std::chrono::steady_clock::now() - started < std::chrono::seconds(1))
      std::this_thread::sleep_for(std::chrono::milliseconds(RESTART_PAUSE_MS));
  }
}

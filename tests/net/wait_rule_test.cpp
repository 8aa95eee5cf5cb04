// The rule by which every socket call waits, run against the platform's
// socket layer (the Linux layer over POSIX; the Windows layer over the real
// Winsock, under Wine): the window's hook runs at least once every few
// slices whether the peer stays silent, trickles or floods, and a hook that
// blocks past the deadline does not cost the reply that arrived meanwhile.
// Every call here is bounded by short time-outs, so that a regression ends
// with a message.
#include "platform.h"
#include "socket_wait.h"
#include "support/pause.h"
#include "support/saved_settings.h"
#include "support/wait_peer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

// The hook may miss a slice now and then on a loaded machine, but it must
// never wait more than this many slices between two runs on average.
constexpr int MOST_SLICES_PER_HOOK = 4;
// How long the peers trickle or flood.
constexpr int PEER_DURATION_MS = 1500;

std::atomic<int> hook_calls{0};
std::atomic<long long> longest_gap_ms{0};
Clock::time_point last_hook;
int blocking_hook_ms = 0;

long long ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
      .count();
}

void count_hook_call() {
  if (hook_calls > 0 && ms_since(last_hook) > longest_gap_ms)
    longest_gap_ms = ms_since(last_hook);
  hook_calls++;
  if (blocking_hook_ms > 0) {
    // A modal loop: the title bar held for longer than the call may wait.
    pause_for(std::chrono::milliseconds(blocking_hook_ms));
    blocking_hook_ms = 0;
  }
  last_hook = Clock::now();
}

class WaitRule : public ::testing::Test {
protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    socket_timeouts = {5000, 3000, 20000};
    hook_calls = 0;
    longest_gap_ms = 0;
    blocking_hook_ms = 0;
    socket_wait_hook = count_hook_call;
  }
  void TearDown() override {
    if (client_ != INVALID_SOCKET)
      closesocket(client_);
    WSACleanup();
  }

  // Connects the program's side to the peer through the layer.
  void connect_to(const WaitPeer &peer) {
    ASSERT_NE(peer.port(), 0) << "the peer could not listen";
    client_ = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(client_, INVALID_SOCKET);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons((u_short)peer.port());
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    ASSERT_EQ(connect(client_, (sockaddr *)&address, sizeof(address)), 0);
  }

  // Receives until the peer closes or the layer gives up; the bytes taken.
  long long drain() {
    char buffer[8192];
    long long total = 0;
    for (int n; (n = recv(client_, buffer, sizeof(buffer), 0)) > 0;)
      total += n;
    return total;
  }

  // The hook ran at least once every MOST_SLICES_PER_HOOK slices of the
  // elapsed time, and at most once a slice.
  void expect_hook_kept_up(long long elapsed_ms, const char *what) {
    long long least = elapsed_ms / (WAIT_SLICE_MS * MOST_SLICES_PER_HOOK);
    EXPECT_GE(hook_calls.load(), least)
        << what << ": the hook ran " << hook_calls << " times in " << elapsed_ms << " ms";
    // Nor more than once a slice: a wait that spins instead of waiting (or
    // runs the hook on every look) shows here. The call's first run may
    // fall at its start, and the count may take one run before the clock.
    EXPECT_LE(hook_calls.load(), elapsed_ms / WAIT_SLICE_MS + 2)
        << what << ": the hook ran " << hook_calls << " times in " << elapsed_ms << " ms";
    // The interval, for the record of how the window fares.
    printf("[ interval ] %s: %d hook runs in %lld ms, longest gap %lld ms\n", what,
           hook_calls.load(), elapsed_ms, longest_gap_ms.load());
  }

  // Connects to a peer that sends, takes all it sends, and checks that
  // the hook kept up meanwhile; taken is the bytes taken.
  void drain_while_hook_runs(const WaitPeer &peer, const char *what, long long &taken) {
    ASSERT_NO_FATAL_FAILURE(connect_to(peer));
    hook_calls = 0;
    Clock::time_point start = Clock::now();
    taken = drain();
    long long elapsed = ms_since(start);
    EXPECT_GT(taken, 0);
    expect_hook_kept_up(elapsed, what);
  }

  SavedSettings saved_;
  SOCKET client_ = INVALID_SOCKET;
};

TEST_F(WaitRule, SilentPeerRunsTheHookEverySliceUntilTheTimeout) {
  socket_timeouts.recv_ms = 600;
  WaitPeer peer(PeerBehaviour::silent, 0);
  ASSERT_NO_FATAL_FAILURE(connect_to(peer));
  hook_calls = 0;
  Clock::time_point start = Clock::now();
  char buffer[64];
  EXPECT_EQ(recv(client_, buffer, sizeof(buffer), 0), 0);
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
  expect_hook_kept_up(ms_since(start), "silent");
}

TEST_F(WaitRule, TricklingReplyRunsTheHookWhileItComes) {
  WaitPeer peer(PeerBehaviour::trickle, PEER_DURATION_MS);
  long long taken = 0;
  ASSERT_NO_FATAL_FAILURE(drain_while_hook_runs(peer, "trickle every 20 ms", taken));
  EXPECT_EQ(taken, peer.sent());
}

TEST_F(WaitRule, FloodRunsTheHookWhileItComes) {
  WaitPeer peer(PeerBehaviour::flood, PEER_DURATION_MS);
  long long taken = 0;
  ASSERT_NO_FATAL_FAILURE(drain_while_hook_runs(peer, "flood", taken));
}

// The hook holds the thread for longer than the receive may wait; the
// reply arrives meanwhile and is taken, not reported as a time-out.
TEST_F(WaitRule, HookThatBlocksPastTheDeadlineLeavesTheReplyTaken) {
  socket_timeouts.recv_ms = 300;
  WaitPeer peer(PeerBehaviour::late, 0);
  ASSERT_NO_FATAL_FAILURE(connect_to(peer));
  char buffer[64] = {};
  // The next hook run blocks, whether it falls before or inside the wait.
  blocking_hook_ms = 900;
  pause_for(std::chrono::milliseconds(WAIT_SLICE_MS));
  int n = recv(client_, buffer, sizeof(buffer) - 1, 0);
  EXPECT_EQ(n, 7) << "error " << WSAGetLastError();
  EXPECT_STREQ(buffer, "*zq*00\n");
  EXPECT_EQ(blocking_hook_ms, 0) << "the blocking hook did not run";
}

// The same for the wait itself: its limit has passed when the hook
// returns, and one last look finds what is there.
TEST(WaitInSlices, LastLookAfterAHookPastTheLimitFindsWhatCame) {
  static std::atomic<bool> arrived{false};
  socket_wait_hook = [] {
    pause_for(std::chrono::milliseconds(200));
    arrived = true;
  };
  pause_for(std::chrono::milliseconds(WAIT_SLICE_MS));
  int looks = 0;
  auto probe = [](void *context, int wait_ms) {
    ++*(int *)context;
    pause_for(std::chrono::milliseconds(wait_ms));
    return arrived ? 1 : 0;
  };
  EXPECT_EQ(wait_in_slices(100, probe, &looks), WAITED_READY);
  socket_wait_hook = nullptr;
  arrived = false;
  EXPECT_EQ(wait_in_slices(0, probe, &looks), WAITED_TIMED_OUT);
  EXPECT_GE(looks, 2);
}

} // namespace

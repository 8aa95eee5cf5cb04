// How long the loopback peers of the exchange tests (the Linux scripted
// peer, the Windows case peer) wait for each step at the most, so that a
// broken exchange fails its test instead of hanging it.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// For the client to connect.
constexpr auto PEER_ACCEPT_WAIT = std::chrono::seconds(10);
// For the whole request.
constexpr auto PEER_REQUEST_WAIT = std::chrono::seconds(5);
// For the client to take a chunk before the next one goes, or to make room
// for more.
constexpr auto PEER_PACE_WAIT = std::chrono::seconds(5);
// For the client to close a connection on which the peer stays silent.
constexpr auto PEER_SILENCE_WAIT = std::chrono::seconds(20);
// The slice in which a peer looks for what it waits for.
constexpr int PEER_POLL_SLICE_MS = 20;

// Sends each chunk with send_chunk (false: the connection failed) once the
// client has taken every byte sent before it, as taken counts them, so that
// each reaches the client as one receive; then waits for the last one to
// be taken too, so that it comes apart from what follows. Each wait ends
// after PEER_PACE_WAIT or once stop is set.
template <typename SendChunk>
void send_paced(const std::vector<std::string> &chunks, SendChunk send_chunk,
                const std::atomic<long> &taken, const std::atomic<bool> &stop) {
  long sent = 0;
  auto wait_until_taken = [&] {
    auto deadline = std::chrono::steady_clock::now() + PEER_PACE_WAIT;
    while (!stop && taken < sent && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  for (const std::string &chunk : chunks) {
    wait_until_taken();
    if (!send_chunk(chunk))
      return;
    sent += (long)chunk.size();
  }
  wait_until_taken();
}

// The rules that both platform layers share: code page 932 cuts, the rule
// by which an edit takes text, the socket time-outs and the exchange clock that caps a
// receive's wait.
#include "cp932_bytes.h"
#include "edit_input.h"
#include "exchange_clock.h"
#include "socket_timeouts.h"
#include "support/saved_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Lets the exchange clock move on by at least ms. It watches the clock under
// test instead of sleeping: the 32-bit Windows build runs these rows under
// an emulator whose sleeping calls are not to be relied on.
void let_clock_run(int ms) {
  long long until = monotonic_ms() + ms;
  while (monotonic_ms() < until) {
  }
}

TEST(Cp932Fit, KeepsWholeCharactersWithinTheLimit) {
  struct Row {
    const char *what;
    const char *text;
    size_t limit;
    size_t kept;
  } rows[] = {
      {"single bytes up to the limit", "abcdef", 4, 4},
      {"a double-byte character is not split",
       "ab\x82\xa0"
       "c",
       3, 2},
      {"a double-byte character that fits whole",
       "ab\x82\xa0"
       "c",
       4, 4},
      {"a limit past the text keeps the text", "ab", 10, 2},
      // A lone lead byte at the very end is one character of one byte: the
      // cut never reaches past the text's end.
      {"a lone lead byte at the end", "ab\x82", 10, 3},
      {"a lone lead byte at the end, at the limit", "ab\x82", 3, 3},
      {"nothing fits", "\x82\xa0", 1, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(cp932_fit(row.text, strlen(row.text), row.limit), row.kept);
  }
}

// Each character of an insertion, in order, with its code page 932 size
// (0: the code page cannot hold it): which go in, and whether anything was
// left out.
TEST(EditInsertion, TakesWhatTypingTheCharactersWouldTake) {
  struct Character {
    uint32_t code_point;
    size_t size;
  };
  struct Row {
    const char *what;
    size_t room;
    std::vector<Character> characters;
    std::vector<uint32_t> taken;
    bool left_out;
  } rows[] = {
      {"control characters are dropped",
       10,
       {{0x00, 1},
        {0x01, 1},
        {0x09, 1},
        {0x0A, 1},
        {0x0D, 1},
        {0x1B, 1},
        {0x1F, 1},
        {0x41, 1},
        {0x7F, 1}},
       {0x41},
       true},
      {"printable edges and double bytes go in",
       10,
       {{0x20, 1}, {0x7E, 1}, {0xFF5E, 2}, {0xA0, 1}},
       {0x20, 0x7E, 0xFF5E, 0xA0},
       false},
      {"what the code page cannot hold is dropped",
       10,
       {{0xAC00, 0}, {0x41, 1}, {0xA5, 0}},
       {0x41},
       true},
      {"a double byte that does not fit lets a later single byte in",
       2,
       {{0x41, 1}, {0x5C71, 2}, {0x42, 1}, {0x43, 1}},
       {0x41, 0x42},
       true},
      {"a text that fits exactly",
       4,
       {{0x5C71, 2}, {0x7530, 2}},
       {0x5C71, 0x7530},
       false},
      {"no room", 0, {{0x41, 1}}, {}, true},
      {"the program's text is not cut",
       EDIT_ROOM_UNBOUNDED,
       {{0x5C71, 2}, {0x7530, 2}, {0x09, 1}},
       {0x5C71, 0x7530},
       true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    EditInsertion insertion(row.room);
    std::vector<uint32_t> taken;
    for (const Character &c : row.characters)
      if (insertion.take(c.code_point, c.size))
        taken.push_back(c.code_point);
    EXPECT_EQ(taken, row.taken);
    EXPECT_EQ(insertion.left_out, row.left_out);
  }
  EXPECT_EQ(edit_room(15, 4), 11u);
  EXPECT_EQ(edit_room(15, 15), 0u);
  EXPECT_EQ(edit_room(15, 30), 0u) << "a program's text over the limit leaves no room";
}

TEST(EditChange, FindsWhatEnteredBetweenTheSharedEnds) {
  struct Row {
    const char *before, *after;
    size_t prefix, suffix;
  } rows[] = {
      {"abc", "abXc", 2, 1}, {"abc", "xbc", 0, 2}, {"abc", "", 0, 0},
      {"aa", "aaa", 2, 0},   {"", "ab", 0, 0},     {"abc", "abc", 3, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.before) + " -> " + row.after);
    EditChange change =
        edit_change(row.before, strlen(row.before), row.after, strlen(row.after));
    EXPECT_EQ(change.prefix, row.prefix);
    EXPECT_EQ(change.suffix, row.suffix);
  }
}

TEST(SocketTimeouts, DefaultsAreThirtySecondsAndTwoMinutesForTheExchange) {
  EXPECT_EQ(CONNECT_TIMEOUT_MS, 30000);
  EXPECT_EQ(RECV_TIMEOUT_MS, 30000);
  EXPECT_EQ(EXCHANGE_TIMEOUT_MS, 120000);
  // The time-outs in force at start are the documented ones.
  EXPECT_EQ(socket_timeouts.connect_ms, 30000);
  EXPECT_EQ(socket_timeouts.recv_ms, 30000);
  EXPECT_EQ(socket_timeouts.exchange_ms, 120000);
}

// Keeps the test's time-outs to itself.
class ExchangeClock : public ::testing::Test {
protected:
  void TearDown() override {
    for (uintptr_t socket = FIRST_SOCKET; socket < FIRST_SOCKET + 20; socket++)
      forget_connection(socket);
  }
  static constexpr uintptr_t FIRST_SOCKET = 0x7000;

private:
  SavedSettings saved_;
};

TEST_F(ExchangeClock, ReceiveWaitIsTheSilenceCutToWhatIsLeftOfTheExchange) {
  const uintptr_t socket = FIRST_SOCKET;
  struct Row {
    const char *what;
    int recv_ms;
    int exchange_ms;
    int sleep_ms;
    int at_least;
    int at_most;
  } rows[] = {
      {"no exchange limit: the silence time-out", 30000, 0, 0, 30000, 30000},
      {"the exchange far from its end: the silence time-out", 30000, 120000, 0, 30000,
       30000},
      {"before the cap: what is left of the exchange", 30000, 10000, 0, 9000, 10000},
      {"after the cap: no wait at all", 30000, 20, 60, 0, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    socket_timeouts = {30000, row.recv_ms, row.exchange_ms};
    remember_connection(socket);
    let_clock_run(row.sleep_ms);
    int wait = receive_wait_ms(socket);
    EXPECT_GE(wait, row.at_least);
    EXPECT_LE(wait, row.at_most);
    forget_connection(socket);
  }
  // A socket that the clock does not know waits the silence time-out.
  socket_timeouts = {30000, 30000, 20};
  EXPECT_EQ(receive_wait_ms(socket), 30000);
}

TEST_F(ExchangeClock, OldestConnectionGivesWayWhenEveryEntryIsTaken) {
  // The clock holds 16 connections; each is remembered a little later than
  // the one before, so that their ages differ.
  constexpr int HELD = 16;
  socket_timeouts = {30000, 60000, 50000};
  for (int i = 0; i < HELD; i++) {
    remember_connection(FIRST_SOCKET + i);
    let_clock_run(3);
  }
  for (int i = 0; i < HELD; i++)
    ASSERT_LE(receive_wait_ms(FIRST_SOCKET + i), 50000) << "socket " << i << " not held";
  remember_connection(FIRST_SOCKET + HELD);
  // The first (oldest) is forgotten: it waits the silence time-out again;
  // every younger one and the new one keep their exchange's cap.
  EXPECT_EQ(receive_wait_ms(FIRST_SOCKET), 60000) << "the oldest did not give way";
  for (int i = 1; i <= HELD; i++)
    EXPECT_LE(receive_wait_ms(FIRST_SOCKET + i), 50000) << "socket " << i << " gave way";
}

} // namespace

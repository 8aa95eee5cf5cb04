// The identity save when it is cut off or finds odd entries in its way.
//
// A writer stopped at each step of the save: a hook on the save's file
// calls kills the saving child just before or just after each call, one
// kill point per run. After every kill "zqhi.sav" must be the old 512
// bytes up to the rename and the new ones after it, never short, empty or a
// mix, and the next save must succeed as if nothing had happened. The same
// hook shows the order of the calls: the new file's bytes reach the disk
// before the rename, and the rename reaches it before the save returns.
//
// A writer killed at pseudo-random moments (a fixed seed): the kills fall
// anywhere, also inside the buffered writes, which no hook sees.
//
// Entries that already bear the new file's name (a link to a file
// elsewhere, a link to the identity file itself, a stale file, a named
// pipe, a directory): the save never writes through them, leaves no new
// file behind and replaces "zqhi.sav" with a plain file.
#include "faults/fault_support.h"
#include "files/identity.h"
#include "posix_file_calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char NEW_NAME[] = "zqhi.sav.new";
constexpr size_t SAVED_SIZE = 512;
constexpr int MAX_CALLS = 32;
constexpr int NAME_SIZE = 64;
constexpr int NO_KILL = -1;
constexpr int CHILD_WAIT_S = 20;

// Random kills: a fixed seed, so that every run makes the same kills.
constexpr unsigned RANDOM_SEED = 20261212;
constexpr int RANDOM_KILLS = 200;
constexpr int MAX_DELAY_US = 4000;
constexpr int START_WAIT_MS = 5000;

void set_identity(char fill_name, char fill_comment) {
  memset(player_identity.name, fill_name, IDENTITY_FIELD_SIZE - 1);
  player_identity.name[IDENTITY_FIELD_SIZE - 1] = '\0';
  memset(player_identity.comment, fill_comment, IDENTITY_FIELD_SIZE - 1);
  player_identity.comment[IDENTITY_FIELD_SIZE - 1] = '\0';
}

Bytes saved_bytes(char fill_name, char fill_comment) {
  Bytes b(SAVED_SIZE, 0);
  memset(b.data(), fill_name, 255);
  memset(b.data() + 256, fill_comment, 255);
  return b;
}

// One file call of the save as the hook saw it.
struct SeenCall {
  char what[NAME_SIZE]; // "open zqhi.sav.new", "fsync", "rename ..."
  bool exclusive_create;
  bool on_directory;
  long long size;          // of the file that fsync flushed
  bool holds_new_identity; // that file's bytes are identity B's, whole
};

// Shared between the saving child and the test (an anonymous shared
// mapping), so that the record outlives the killed child.
struct SaveWatch {
  int kill_at; // the kill point that kills, or NO_KILL
  int points;  // kill points passed
  std::atomic<int> inside_save;
  std::atomic<int> saves_begun;
  int call_count;
  SeenCall calls[MAX_CALLS];
};

SaveWatch *watch = nullptr;
PosixFileCalls real_calls;

// Kill point: each call has one just before it and one just after it.
void pass_point() {
  if (++watch->points == watch->kill_at)
    kill(getpid(), SIGKILL);
}

SeenCall &note(const std::string &what) {
  SeenCall &c = watch->calls[watch->call_count < MAX_CALLS ? watch->call_count++ : 0];
  memset(&c, 0, sizeof(c));
  snprintf(c.what, sizeof(c.what), "%s", what.c_str());
  return c;
}

int watched_open(const char *path, int flags, unsigned mode) {
  SeenCall &c = note(std::string("open ") + path);
  c.exclusive_create = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
  pass_point();
  int fd = real_calls.sys_open(path, flags, mode);
  pass_point();
  return fd;
}

int watched_fsync(int fd) {
  SeenCall &c = note("fsync");
  struct stat st;
  if (fstat(fd, &st) == 0) {
    c.on_directory = S_ISDIR(st.st_mode);
    c.size = (long long)st.st_size;
  }
  // The file is open for writing only: its bytes are read through a
  // descriptor of its own.
  unsigned char bytes[SAVED_SIZE];
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  int reader = c.on_directory ? -1 : open(self.c_str(), O_RDONLY | O_CLOEXEC);
  c.holds_new_identity = reader >= 0 && c.size == (long long)SAVED_SIZE &&
                         pread(reader, bytes, SAVED_SIZE, 0) == (ssize_t)SAVED_SIZE &&
                         Bytes(bytes, bytes + SAVED_SIZE) == saved_bytes('B', 'b');
  if (reader >= 0)
    close(reader);
  pass_point();
  int result = real_calls.sys_fsync(fd);
  pass_point();
  return result;
}

int watched_rename(const char *from, const char *to, unsigned flags) {
  note(std::string("rename ") + from + " " + to);
  pass_point();
  int result = real_calls.sys_rename(from, to, flags);
  pass_point();
  return result;
}

int watched_ftruncate(int fd, off_t length) {
  note("ftruncate");
  pass_point();
  int result = real_calls.sys_ftruncate(fd, length);
  pass_point();
  return result;
}

int watched_close(int fd) {
  note("close");
  pass_point();
  int result = real_calls.sys_close(fd);
  pass_point();
  return result;
}

void install_watch() {
  reset_posix_file_calls();
  real_calls = posix_file_calls;
  posix_file_calls.sys_open = watched_open;
  posix_file_calls.sys_fsync = watched_fsync;
  posix_file_calls.sys_rename = watched_rename;
  posix_file_calls.sys_ftruncate = watched_ftruncate;
  posix_file_calls.sys_close = watched_close;
}

class SafeSave : public ::testing::Test {
protected:
  void SetUp() override {
    void *shared = mmap(nullptr, sizeof(SaveWatch), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    watch = new (shared) SaveWatch();
  }
  void TearDown() override {
    if (watch)
      munmap(watch, sizeof(SaveWatch));
    watch = nullptr;
  }

  // Saves identity B in a child that the watch kills at kill point
  // kill_at (or never); returns the child's wait status.
  int save_in_child(int kill_at) {
    watch->kill_at = kill_at;
    watch->points = 0;
    watch->inside_save = 0;
    watch->call_count = 0;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      install_watch();
      set_identity('B', 'b');
      watch->inside_save = 1;
      save_identity();
      watch->inside_save = 0;
      _exit(0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
      return -1;
    return status;
  }

  // The index of the first call seen whose description begins with what,
  // from index from on; -1 when there is none.
  int find_call(const std::string &what, int from = 0) const {
    for (int i = from; i < watch->call_count; i++)
      if (std::string(watch->calls[i].what).rfind(what, 0) == 0)
        return i;
    return -1;
  }

  std::string calls_seen() const {
    std::string text;
    for (int i = 0; i < watch->call_count; i++)
      text += std::string(watch->calls[i].what) + "; ";
    return text;
  }
};

TEST_F(SafeSave, NewBytesReachTheDiskBeforeTheRename) {
  ScratchDirectory dir;
  write_file("zqhi.sav", saved_bytes('A', 'a'));
  int status = save_in_child(NO_KILL);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(read_file("zqhi.sav"), saved_bytes('B', 'b'));
  SCOPED_TRACE("calls: " + calls_seen());

  int create = find_call(std::string("open ") + NEW_NAME);
  ASSERT_GE(create, 0) << "the new file was not made";
  EXPECT_TRUE(watch->calls[create].exclusive_create)
      << "the new file is opened without an exclusive create";
  int flush_file = find_call("fsync", create);
  ASSERT_GE(flush_file, 0) << "the new file was never flushed to the disk";
  EXPECT_FALSE(watch->calls[flush_file].on_directory);
  EXPECT_TRUE(watch->calls[flush_file].holds_new_identity)
      << "the file held " << watch->calls[flush_file].size
      << " bytes, not the new identity, when it was flushed";
  int rename = find_call(std::string("rename ") + NEW_NAME + " zqhi.sav", flush_file);
  ASSERT_GE(rename, 0) << "no rename over zqhi.sav after the flush";
  int flush_folder = find_call("fsync", rename);
  ASSERT_GE(flush_folder, 0) << "the rename was not flushed to the disk";
  EXPECT_TRUE(watch->calls[flush_folder].on_directory);
}

TEST_F(SafeSave, WriterStoppedAtEachStepLeavesOneWholeIdentity) {
  ScratchDirectory dir;
  const Bytes a = saved_bytes('A', 'a');
  const Bytes b = saved_bytes('B', 'b');
  const Bytes c = saved_bytes('C', 'c');

  // A whole save, to learn its kill points and the one after the rename.
  write_file("zqhi.sav", a);
  int status = save_in_child(NO_KILL);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const int points = watch->points;
  const int rename = find_call("rename ");
  ASSERT_GE(rename, 0) << calls_seen();
  // Each call has two points; the rename's second one follows it.
  const int after_rename = 2 * (rename + 1);
  ASSERT_GE(points, 6) << calls_seen();

  for (int kill_at = 1; kill_at <= points; kill_at++) {
    SCOPED_TRACE("killed at point " + std::to_string(kill_at) + " of " +
                 std::to_string(points));
    unlink(NEW_NAME);
    write_file("zqhi.sav", a);
    status = save_in_child(kill_at);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer was not killed at its point";
    EXPECT_EQ(watch->inside_save.load(), 1) << "the kill landed outside the save";
    EXPECT_EQ(read_file("zqhi.sav"), kill_at >= after_rename ? b : a);
    EXPECT_EQ(entry_kind("zqhi.sav"), "is a file");

    // Whatever the killed save left, the next one goes through whole.
    set_identity('C', 'c');
    save_identity();
    EXPECT_EQ(read_file("zqhi.sav"), c);
    EXPECT_EQ(entry_kind(NEW_NAME), "is missing");
  }
}

TEST_F(SafeSave, WriterKilledAtRandomMomentsLeavesOneWholeIdentity) {
  ScratchDirectory dir;
  const Bytes a = saved_bytes('A', 'a');
  const Bytes b = saved_bytes('B', 'b');
  write_file("zqhi.sav", a);

  std::mt19937 random(RANDOM_SEED);
  std::uniform_int_distribution<int> delay_us(0, MAX_DELAY_US);

  int inside = 0, bad = 0;
  for (int kill_number = 1; kill_number <= RANDOM_KILLS; kill_number++) {
    watch->inside_save = 0;
    watch->saves_begun = 0;
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (;;) {
        set_identity('A', 'a');
        watch->saves_begun++;
        watch->inside_save = 1;
        save_identity();
        watch->inside_save = 0;
        set_identity('B', 'b');
        watch->inside_save = 1;
        save_identity();
        watch->inside_save = 0;
      }
    }
    // The delay counts from the child's first save, not from the fork,
    // which may take long on a busy machine.
    for (int waited_ms = 0; watch->saves_begun.load() == 0 && waited_ms < START_WAIT_MS;
         waited_ms++)
      usleep(1000);
    usleep((useconds_t)delay_us(random));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (watch->inside_save.load() == 1)
      inside++;
    Bytes now = read_file("zqhi.sav");
    if (now != a && now != b && bad++ < 5)
      ADD_FAILURE() << "after kill " << kill_number << ": zqhi.sav is " << now.size()
                    << " bytes and neither A nor B";
  }
  EXPECT_EQ(bad, 0) << "kills that left a broken identity file, of " << RANDOM_KILLS;
  EXPECT_GT(inside, RANDOM_KILLS / 2) << "too few kills landed inside a save";
  std::cout << "[          ] " << inside << " of " << RANDOM_KILLS
            << " kills landed inside a save\n";
}

// What bears the new file's name before the save, and what must not change.
struct StaleEntry {
  const char *what;
  void (*make)();
  // A file elsewhere that must keep its bytes (null: none), and them.
  const char *untouched;
  const char *untouched_text;
  // A name that must still not exist afterwards (null: none).
  const char *never_made;
  const char *new_name_after; // what the new file's name is afterwards
};

const StaleEntry STALE_ENTRIES[] = {
    {"a link to a file elsewhere",
     [] {
       mkdir("elsewhere", 0755);
       write_file("elsewhere/precious", std::string("precious bytes"));
       symlink("elsewhere/precious", NEW_NAME);
     },
     "elsewhere/precious", "precious bytes", nullptr, "is missing"},
    {"a link to a file not yet there",
     [] {
       mkdir("elsewhere", 0755);
       symlink("elsewhere/planted", NEW_NAME);
     },
     nullptr, nullptr, "elsewhere/planted", "is missing"},
    {"a link to the identity file itself", [] { symlink("zqhi.sav", NEW_NAME); }, nullptr,
     nullptr, nullptr, "is missing"},
    {"a file left by a save that was cut off",
     [] { write_file(NEW_NAME, std::string("half a save")); }, nullptr, nullptr, nullptr,
     "is missing"},
    {"a named pipe", [] { mkfifo(NEW_NAME, 0644); }, nullptr, nullptr, nullptr,
     "is missing"},
    // Not removable: the identity file is written in place instead.
    {"a directory with a file in it",
     [] {
       mkdir(NEW_NAME, 0755);
       write_file(std::string(NEW_NAME) + "/keep", std::string("keep"));
     },
     "zqhi.sav.new/keep", "keep", nullptr, "is a directory"},
};

TEST_F(SafeSave, EntryInTheNewFilesPlaceIsNeverWrittenThrough) {
  const Bytes a = saved_bytes('A', 'a');
  const Bytes b = saved_bytes('B', 'b');
  for (const StaleEntry &entry : STALE_ENTRIES) {
    ScratchDirectory dir;
    write_file("zqhi.sav", a);
    entry.make();
    std::string findings = in_child(
        [&](Findings &f) {
          // Two saves: the second shows where the first left things.
          for (int i = 0; i < 2; i++) {
            set_identity(i == 0 ? 'B' : 'A', i == 0 ? 'b' : 'a');
            save_identity();
            const std::string when =
                i == 0 ? "after the first save: " : "after the second: ";
            f.check(entry_kind("zqhi.sav") == "is a file",
                    when + "zqhi.sav " + entry_kind("zqhi.sav"));
            f.check(read_file("zqhi.sav") == (i == 0 ? b : a),
                    when + "zqhi.sav does not hold the identity saved");
            f.check(entry_kind(NEW_NAME) == entry.new_name_after,
                    when + "zqhi.sav.new " + entry_kind(NEW_NAME));
            if (entry.untouched)
              f.check(read_file(entry.untouched) ==
                          Bytes(entry.untouched_text,
                                entry.untouched_text + strlen(entry.untouched_text)),
                      when + entry.untouched + " was written");
            if (entry.never_made)
              f.check(!file_exists(entry.never_made),
                      when + entry.never_made + " was made");
          }
        },
        CHILD_WAIT_S);
    EXPECT_EQ(findings, "") << "zqhi.sav.new was " << entry.what;
  }
}

} // namespace

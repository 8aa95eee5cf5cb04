// The operating system's own file calls, as the default contents of the
// replaceable table that the C run-time and kernel32 names call through.
#include "posix_file_calls.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int real_open(const char *path, int flags, unsigned mode) {
  return open(path, flags, (mode_t)mode);
}

int real_fcntl(int fd, int cmd, long arg) {
  return fcntl(fd, cmd, arg);
}

int real_rename(const char *from, const char *to, unsigned flags) {
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

const PosixFileCalls REAL_CALLS = {
    real_open, close, fstat, real_fcntl, fsync, ftruncate, real_rename,
};

} // namespace

PosixFileCalls posix_file_calls = REAL_CALLS;

void reset_posix_file_calls(void) {
  posix_file_calls = REAL_CALLS;
}

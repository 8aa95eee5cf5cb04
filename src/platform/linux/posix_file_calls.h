// The POSIX file calls that the C run-time and kernel32 names of this layer
// make, as one replaceable table.
//
// crt.cpp and kernel32.cpp reach the file system only through
// posix_file_calls, so a test can put its own function in any entry, to
// watch the order of a save's calls, to see what a file holds at each of
// them, or to stop the process at one of them; reset_posix_file_calls puts
// the real calls back. No POSIX header is needed to use the table.
#pragma once

#include <sys/types.h>

struct stat;

struct PosixFileCalls {
  int (*sys_open)(const char *path, int flags, unsigned mode);
  int (*sys_close)(int fd);
  int (*sys_fstat)(int fd, struct ::stat *st);
  int (*sys_fcntl)(int fd, int cmd, long arg);
  int (*sys_fsync)(int fd);
  int (*sys_ftruncate)(int fd, off_t length);
  // renameat2 with both folders AT_FDCWD.
  int (*sys_rename)(const char *from, const char *to, unsigned flags);
};

extern PosixFileCalls posix_file_calls;

// Puts the operating system's own calls back into every entry.
void reset_posix_file_calls(void);

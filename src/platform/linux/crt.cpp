// The Windows CRT names of crt.h over POSIX.
#include "crt.h"

#include "posix_file_calls.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int ACCESS_MODE_MASK = _O_RDONLY | _O_WRONLY | _O_RDWR;
constexpr int KNOWN_FLAGS = ACCESS_MODE_MASK | _O_CREAT | _O_TRUNC | _O_EXCL | _O_BINARY;

// Opens path with the POSIX flags given, regular files only and without
// waiting: the open itself does not block (a named pipe without its other
// end, a device), and anything but a regular file is closed again. The
// descriptor that comes back blocks as usual.
int open_regular(const char *path, int flags, mode_t mode) {
  int fd = posix_file_calls.sys_open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                                     (unsigned)mode);
  if (fd < 0)
    return -1;
  struct stat st;
  int status = -1;
  if (posix_file_calls.sys_fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    status = posix_file_calls.sys_fcntl(fd, F_GETFL, 0);
  if (status < 0 || posix_file_calls.sys_fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    posix_file_calls.sys_close(fd);
    return -1;
  }
  return fd;
}

} // namespace

int _access(const char *path, int mode) {
  if (!path)
    return -1;
  struct stat st;
  if (stat(path, &st) != 0)
    return -1;
  if ((mode & 2) && access(path, W_OK) != 0)
    return -1;
  return 0;
}

int _fileno(FILE *stream) {
  return fileno(stream);
}

int _commit(int fd) {
  return posix_file_calls.sys_fsync(fd);
}

int _open(const char *path, int oflag, int pmode) {
  if (!path || (oflag & ~KNOWN_FLAGS) != 0)
    return -1;
  int flags;
  switch (oflag & ACCESS_MODE_MASK) {
  case _O_RDONLY:
    flags = O_RDONLY;
    break;
  case _O_WRONLY:
    flags = O_WRONLY;
    break;
  case _O_RDWR:
    flags = O_RDWR;
    break;
  default:
    return -1;
  }
  if (oflag & _O_CREAT)
    flags |= O_CREAT;
  if (oflag & _O_TRUNC)
    flags |= O_TRUNC;
  // O_EXCL with O_CREAT fails on an existing symbolic link as on any other
  // entry; O_NOFOLLOW says the same once more.
  if ((oflag & (_O_CREAT | _O_EXCL)) == (_O_CREAT | _O_EXCL))
    flags |= O_EXCL | O_NOFOLLOW;
  mode_t mode = 0;
  if (pmode & _S_IREAD)
    mode |= S_IRUSR | S_IRGRP | S_IROTH;
  if (pmode & _S_IWRITE)
    mode |= S_IWUSR | S_IWGRP | S_IWOTH;
  return open_regular(path, flags, mode);
}

FILE *_fdopen(int fd, const char *mode) {
  if (fd < 0 || !mode)
    return nullptr;
  return fdopen(fd, mode);
}

int _close(int fd) {
  return posix_file_calls.sys_close(fd);
}

int _chsize(int fd, long size) {
  if (size < 0)
    return -1;
  return posix_file_calls.sys_ftruncate(fd, (off_t)size);
}

FILE *_fsopen(const char *path, const char *mode, int) {
  if (!path || !mode)
    return nullptr;
  int flags;
  if (strcmp(mode, "rb") == 0)
    flags = O_RDONLY;
  else if (strcmp(mode, "r+b") == 0)
    flags = O_RDWR;
  else if (strcmp(mode, "wb") == 0)
    flags = O_WRONLY | O_CREAT | O_TRUNC;
  else
    return nullptr;
  int fd = open_regular(path, flags, 0666);
  if (fd < 0)
    return nullptr;
  FILE *file = fdopen(fd, mode);
  if (!file)
    posix_file_calls.sys_close(fd);
  return file;
}

// The KERNEL32 names of kernel32.h over POSIX.
#include "kernel32.h"

#include "posix_file_calls.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>

namespace {

constexpr DWORD KNOWN_MOVE_FLAGS = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

// The folder that holds the entry path names: "." for a plain name.
std::string folder_of(const char *path) {
  const char *slash = strrchr(path, '/');
  if (!slash)
    return ".";
  if (slash == path)
    return "/";
  return std::string(path, (size_t)(slash - path));
}

// Writes the folder's entries to the disk. A file system that cannot flush
// a folder (EINVAL) writes its entries through anyway.
bool flush_folder(const std::string &folder) {
  int fd =
      posix_file_calls.sys_open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0)
    return false;
  bool flushed = posix_file_calls.sys_fsync(fd) == 0 || errno == EINVAL;
  posix_file_calls.sys_close(fd);
  return flushed;
}

} // namespace

BOOL WINAPI MoveFileExA(LPCSTR existing_file_name, LPCSTR new_file_name, DWORD flags) {
  if (!existing_file_name || !new_file_name || (flags & ~KNOWN_MOVE_FLAGS) != 0)
    return FALSE;
  unsigned rename_flags = (flags & MOVEFILE_REPLACE_EXISTING) ? 0 : RENAME_NOREPLACE;
  if (posix_file_calls.sys_rename(existing_file_name, new_file_name, rename_flags) != 0)
    return FALSE;
  if ((flags & MOVEFILE_WRITE_THROUGH) && !flush_folder(folder_of(new_file_name)))
    return FALSE;
  return TRUE;
}

// Opening files through the C run-time without waiting, regular files only.
#include "crt_files.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstring>
#include <fcntl.h>
#include <io.h>

FILE *fsopen_regular(const char *path, const char *mode, int) {
  bool for_write = mode && strcmp(mode, "wb") == 0;
  bool for_read = mode && strcmp(mode, "rb") == 0;
  bool for_update = mode && strcmp(mode, "r+b") == 0;
  if (!path || (!for_write && !for_read && !for_update))
    return nullptr;
  DWORD access = for_read    ? GENERIC_READ
                 : for_write ? GENERIC_WRITE
                             : GENERIC_READ | GENERIC_WRITE;
  // A directory does not open without FILE_FLAG_BACKUP_SEMANTICS, and a
  // pipe or a device opens without waiting; both are refused below.
  HANDLE handle = CreateFileA(
      path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      for_write ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return nullptr;
  if (GetFileType(handle) != FILE_TYPE_DISK || (for_write && !SetEndOfFile(handle))) {
    CloseHandle(handle);
    return nullptr;
  }
  int flags = for_read ? _O_RDONLY : for_write ? _O_WRONLY : _O_RDWR;
  int fd = _open_osfhandle((intptr_t)handle, flags | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  FILE *file = _fdopen(fd, mode);
  if (!file)
    _close(fd);
  return file;
}

// Win32 file names of KERNEL32 that the core uses, over POSIX.
//
// Implemented:
//  [X] MoveFileExA(from, to, flags): renames from to to in one step. With
//      MOVEFILE_REPLACE_EXISTING an existing file named to is replaced (a
//      reader sees the old file or the new one, never neither); without it
//      an existing to makes the call fail. With MOVEFILE_WRITE_THROUGH the
//      call returns only once the rename is on the disk: the folder that
//      holds to is flushed after the rename. Result TRUE or FALSE.
//      Names are POSIX paths ('/' separates folders).
// Every file call goes through posix_file_calls (posix_file_calls.h).
// Left out: MOVEFILE_COPY_ALLOWED (a move across file systems fails),
// MOVEFILE_DELAY_UNTIL_REBOOT, GetLastError, the rest of KERNEL32.
#pragma once

#include "win32_types.h"

#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_WRITE_THROUGH 0x00000008

BOOL WINAPI MoveFileExA(LPCSTR existing_file_name, LPCSTR new_file_name, DWORD flags);

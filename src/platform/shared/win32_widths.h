// The widths of the Win32 and Winsock types that the core is written
// against, as 32-bit and 64-bit Windows have them. Each platform's
// platform.h includes this after its types, so that a layer whose types
// drift from Windows' does not build. u_long and u_short are pinned next
// to their definitions (linux/winsock.h, windows/winsock_bounds.h): on
// Linux the C library has names of its own for them, so that a file that
// sees both cannot name them unqualified here.
#pragma once

#include <cstdint>

static_assert(sizeof(BYTE) == 1, "BYTE is 8 bits");
static_assert(sizeof(WORD) == 2, "WORD is 16 bits");
static_assert(sizeof(DWORD) == 4, "DWORD is 32 bits");
static_assert(sizeof(LONG) == 4, "LONG is 32 bits");
static_assert(sizeof(UINT) == 4, "UINT is 32 bits");
static_assert(sizeof(BOOL) == 4, "BOOL is 32 bits");
static_assert(sizeof(UINT_PTR) == sizeof(void *), "UINT_PTR is as wide as a pointer");
static_assert(sizeof(INT_PTR) == sizeof(void *), "INT_PTR is as wide as a pointer");
static_assert(sizeof(WPARAM) == sizeof(void *), "WPARAM is as wide as a pointer");
static_assert(sizeof(LPARAM) == sizeof(void *), "LPARAM is as wide as a pointer");
static_assert(sizeof(SOCKET) == sizeof(UINT_PTR), "SOCKET is a UINT_PTR");
static_assert((DWORD)-1 > 0 && (WORD)-1 > 0, "unsigned types");
static_assert((LONG)-1 < 0, "LONG is signed");

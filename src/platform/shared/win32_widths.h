// The widths of the Win32 and Winsock types that the core is written
// against, as 32-bit and 64-bit Windows have them. Each platform's
// platform.h includes this after its types, so that a layer whose types
// drift from Windows' (an 8-byte u_long on Linux, say) does not build.
#pragma once

#include <cstdint>

static_assert(sizeof(BYTE) == 1, "BYTE is 8 bits");
static_assert(sizeof(WORD) == 2, "WORD is 16 bits");
static_assert(sizeof(DWORD) == 4, "DWORD is 32 bits");
static_assert(sizeof(LONG) == 4, "LONG is 32 bits");
static_assert(sizeof(UINT) == 4, "UINT is 32 bits");
static_assert(sizeof(BOOL) == 4, "BOOL is 32 bits");
static_assert(sizeof(u_short) == 2, "u_short is 16 bits");
static_assert(sizeof(u_long) == 4, "u_long is 32 bits, as on Windows");
static_assert(sizeof(UINT_PTR) == sizeof(void *), "UINT_PTR is as wide as a pointer");
static_assert(sizeof(INT_PTR) == sizeof(void *), "INT_PTR is as wide as a pointer");
static_assert(sizeof(WPARAM) == sizeof(void *), "WPARAM is as wide as a pointer");
static_assert(sizeof(LPARAM) == sizeof(void *), "LPARAM is as wide as a pointer");
static_assert(sizeof(SOCKET) == sizeof(UINT_PTR), "SOCKET is a UINT_PTR");
static_assert((DWORD)-1 > 0 && (WORD)-1 > 0 && (u_long)-1 > 0, "unsigned types");
static_assert((LONG)-1 < 0, "LONG is signed");

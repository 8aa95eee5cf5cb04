// Everything of the platform that the core is written against: the Win32
// types, the dialog subset, the Winsock subset, the KERNEL32 file names and
// the C run-time names.
#pragma once

#include "crt.h"
#include "kernel32.h"
#include "win32_dialog.h"
#include "win32_types.h"
#include "winsock.h"

#include "win32_widths.h"

// The process entry on Windows: the command line in code page 932, then
// WinMain.
//
// The C run-time would hand WinMain the command line in the system's ANSI
// code page; the program reads it as code page 932 on every system, as it
// reads every other text. The program's name comes off by the same rule on
// every platform (command_line_start.h). The exit code is 0 whatever
// WinMain returns.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "command_line_start.h"

namespace {

constexpr UINT CODE_PAGE_932 = 932;
// A Windows command line holds at most 32767 UTF-16 units, each at most two
// bytes in code page 932.
constexpr int COMMAND_LINE_BYTES = 2 * 32768;
constexpr int PROCESS_EXIT_CODE = 0;

char command_line[COMMAND_LINE_BYTES];

} // namespace

int main() {
  // A character that the code page cannot hold becomes "?", as in the ANSI
  // command line of a Japanese system.
  int n = WideCharToMultiByte(CODE_PAGE_932, 0, GetCommandLineW(), -1, command_line,
                              sizeof(command_line), nullptr, nullptr);
  if (n <= 0)
    command_line[0] = '\0';
  command_line[sizeof(command_line) - 1] = '\0';
  WinMain(GetModuleHandleA(nullptr), nullptr,
          (LPSTR)command_line_after_program_name(command_line), SW_SHOWDEFAULT);
  return PROCESS_EXIT_CODE;
}

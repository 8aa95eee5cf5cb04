// The process's command line, rebuilt from argv.
#include "process_command_line.h"

#include "codepage.h"
#include "win32_dialog.h"

namespace {

// The line handed out by GetCommandLineA, rebuilt whole by each set_process_arguments call.
std::string command_line;

bool needs_quotes(const std::string &argument) {
  return argument.empty() || argument.find_first_of(" \t") != std::string::npos;
}

} // namespace

void set_process_arguments(int argc, const char *const *argv) {
  command_line.clear();
  for (int i = 0; i < argc; i++) {
    // For example, argv {"zq", "a b", ""} gives: zq "a b" "".
    std::string argument = utf8_to_cp932_replacing(argv[i] ? argv[i] : "", '?');
    if (i > 0)
      command_line += ' ';
    if (needs_quotes(argument))
      command_line += '"' + argument + '"';
    else
      command_line += argument;
  }
}

const char *process_command_line() {
  return command_line.c_str();
}

LPSTR WINAPI GetCommandLineA(void) {
  // The pointer is into command_line's own buffer, which a later set_process_arguments call
  // rebuilds.
  return command_line.data();
}

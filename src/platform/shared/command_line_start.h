// Start-up's rule for the text that WinMain gets: the process's command
// line without the program's name.
#pragma once

// With a leading double quote, everything up to and including the next
// double quote is taken off (the whole line without one), stepping over
// both bytes of each code page 932 double-byte character; otherwise every
// byte up to the first byte of 0x20 or less. Then the bytes 0x01-0x20 that
// follow. Returns a pointer into line.
const char *command_line_after_program_name(const char *line);

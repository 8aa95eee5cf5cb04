// zq-rankd's messages: one line each on standard error (the file that --log
// names, or the journal), after the program's name.
#pragma once

void log_line(const char *format, ...) __attribute__((format(printf, 1, 2)));

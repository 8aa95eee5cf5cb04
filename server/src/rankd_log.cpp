// zq-rankd's log lines. Standard error is line-buffered (main), so that
// each line is written whole even when several threads log at once.
#include "rankd_log.h"

#include <cstdarg>
#include <cstdio>

void log_line(const char *format, ...) {
  char line[1024];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(line, sizeof(line), format, arguments);
  va_end(arguments);
  fprintf(stderr, "zq-rankd: %s\n", line);
}

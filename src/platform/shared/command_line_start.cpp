// The process's command line without the program's name.
#include "command_line_start.h"

#include "cp932_bytes.h"

const char *command_line_after_program_name(const char *line) {
  const unsigned char *p = (const unsigned char *)line;
  if (*p == '"') {
    p++;
    while (*p && *p != '"') {
      // The p[1] test keeps a lead byte just before the terminator from stepping past the string's
      // end.
      if (cp932_is_lead_byte(*p) && p[1])
        p++;
      p++;
    }
    if (*p == '"')
      p++;
  } else {
    // The bytes are read unsigned, so bytes of 0x80 and above stay part of the name.
    while (*p > 0x20)
      p++;
  }
  while (*p >= 0x01 && *p <= 0x20)
    p++;
  return (const char *)p;
}

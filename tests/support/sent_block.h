// The block as the tool sends it in its registration target, read back by
// the tests and the fuzz targets that check what was sent.
#pragma once

#include "files/ranking_protocol.h"

// The value of an upper-case hexadecimal digit; -1 for any other byte.
inline int upper_hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Decodes the ENCODED_BLOCK_LENGTH characters at TEXT ("%XX" a byte) into
// BLOCK; false when any of them is not of that form.
inline bool decode_sent_block(const char *text,
                              unsigned char (&block)[RANKING_BLOCK_SIZE]) {
  for (int i = 0; i < RANKING_BLOCK_SIZE; i++) {
    const char *e = text + 3 * i;
    int high = upper_hex_value(e[1]), low = upper_hex_value(e[2]);
    if (e[0] != '%' || high < 0 || low < 0)
      return false;
    block[i] = (unsigned char)(high << 4 | low);
  }
  return true;
}

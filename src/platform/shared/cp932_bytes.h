// Code page 932 (Japanese Shift-JIS as Windows has it) measured in bytes.
//
// Both platform layers cut texts by these rules: a double-byte character is
// never split, so a cut text never ends in half a character.
#pragma once

#include <cstddef>

// A byte that starts a double-byte character: 0x81-0x9F and 0xE0-0xFC.
bool cp932_is_lead_byte(unsigned char byte);

// The number of leading bytes of text (length bytes) that holds whole
// characters only and is at most limit bytes long. A lead byte at the very
// end of the text, without its trail byte, counts as a character of its own.
size_t cp932_fit(const char *text, size_t length, size_t limit);

// Code page 932, the players' texts, as the service reads, compares and
// shows them.
#pragma once

#include <string>
#include <string_view>

// The player's code page 932 bytes as UTF-8. A byte sequence that is not
// code page 932, and every control character, becomes U+FFFD.
std::string cp932_to_utf8(std::string_view bytes);

// UTF-8 as code page 932 bytes (a name typed into the search form); false
// when it is not valid UTF-8 or has a character outside code page 932.
bool utf8_to_cp932(std::string_view utf8, std::string &bytes);

// Whether bytes are code page 932 text without control characters (what the
// tool sends); canonical is then the one byte form of that text that
// converting it back gives, so that the NEC and IBM forms of one character
// (0x8790 and 0x81E0 for "≒") are one name.
enum class Cp932Text { VALID, NOT_CP932, CONTROL };
Cp932Text canonical_cp932(std::string_view bytes, std::string &canonical);

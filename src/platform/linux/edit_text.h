// What an edit takes of a text (edit_input.h) on Linux: the characters
// come as UTF-8 and are measured in code page 932 through iconv.
//
// A character counts as one that code page 932 holds only when its bytes
// read back as the same character: iconv's "CP932" also writes the yen
// sign as 0x5C, the overline as 0x7E and the wave dash as 0x81 0x60, which
// read back as a backslash, a tilde and a fullwidth tilde; Windows holds
// none of them either.
#pragma once

#include <cstddef>
#include <string>

// The code page 932 bytes of one UTF-8 character (as utf8_characters
// splits text), or false when the code page cannot hold it.
bool cp932_of_character(const std::string &utf8_character, std::string &out);

// What an edit takes of utf8 put in by the user, by any way (keys, input
// method, paste, middle click, drop), into room bytes, converted. left_out,
// when given, tells whether anything was dropped or cut.
std::string admit_edit_input(const std::string &utf8, size_t room,
                             bool *left_out = nullptr);

// The program's own text (code page 932 bytes) as an edit shows it: the
// same rule without a cut. Its bytes stay as they are; a pair that the code
// page does not map, and a lead byte without its trail byte, are dropped
// like a character that it cannot hold; a single byte is a character of
// its own, also one that the code page leaves unassigned, as on Windows.
std::string program_edit_text(const std::string &cp932);

// The text of an edit widget (UTF-8) in code page 932: what the code page
// cannot hold (only a broken byte shown as U+FFFD can get there) is left
// out; nothing else is dropped.
std::string cp932_of_holdable(const std::string &utf8);

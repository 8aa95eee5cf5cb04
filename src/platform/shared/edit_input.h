// The rule by which an edit takes text, whatever way it enters: a key, an
// input method, a paste of any kind, a drop, a message from another
// program, or the program's own text.
//
// Each character is judged in order:
//  - control characters (0x00-0x1F and 0x7F: a tab, a line end, an escape)
//    are dropped;
//  - a character that code page 932 cannot hold is dropped (the platform
//    says how many code page 932 bytes a character takes, 0 when it cannot
//    hold it, and a character that would read back as another one, such as
//    the yen sign as a backslash, counts as one it cannot hold);
//  - a character that does not fit the room left in bytes is left out, as
//    its key would be refused; a later one that fits still goes in.
// So a paste, a drop or a message leaves what typing the same text a key
// at a time would leave.
// A key is an insertion of one character. The program's own texts are not
// cut: their room is EDIT_ROOM_UNBOUNDED.
//
// The platforms keep only the conversion to code page 932 and the way they
// learn what entered.
#pragma once

#include <cstddef>
#include <cstdint>

// The room of a text that no limit cuts.
constexpr size_t EDIT_ROOM_UNBOUNDED = (size_t)-1;

// Whether an edit drops the character wherever it comes from.
bool edit_drops_control(uint32_t code_point);

// The bytes that an insertion may take: the limit less what stays of the
// edit's text around it; none once the text is at or over the limit.
size_t edit_room(size_t limit, size_t kept_bytes);

// One insertion into an edit, judged a character at a time.
struct EditInsertion {
  size_t room;           // bytes the insertion may take
  size_t used = 0;       // bytes taken so far
  bool left_out = false; // something was dropped or did not fit

  explicit EditInsertion(size_t room_bytes) : room(room_bytes) {}
  // Whether the next character goes in; cp932_size is its code page 932
  // bytes, 0 when the code page cannot hold it.
  bool take(uint32_t code_point, size_t cp932_size);
  // Whether the room is used up, so that no further character can go in:
  // what is left is left out without being looked at.
  bool full() const { return used == room; }
};

// Where a new text of an edit differs from the one it held: the units at
// the start and at the end that both share (never overlapping). What lies
// between them in the new text is what entered.
struct EditChange {
  size_t prefix;
  size_t suffix;
};

template <typename Unit>
EditChange edit_change(const Unit *before, size_t before_units, const Unit *after,
                       size_t after_units) {
  size_t common = before_units < after_units ? before_units : after_units;
  EditChange change = {0, 0};
  while (change.prefix < common && before[change.prefix] == after[change.prefix])
    change.prefix++;
  while (change.suffix < common - change.prefix &&
         before[before_units - 1 - change.suffix] ==
             after[after_units - 1 - change.suffix])
    change.suffix++;
  return change;
}

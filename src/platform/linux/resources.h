// The program's resources as the platform layer reads them: dialog
// templates, the string table and the icon group. They come from the
// compiled resource script (src/res/zq_register.rc, compiled into a .res
// file and linked in as bytes), read on first use: texts are stored there
// as UTF-16 and handed out here as UTF-8; they become code page 932 when the
// program asks for them.
//
// Implemented:
//  [X] the .res file format: resource headers with types and names as
//      ordinals or strings, languages, DWORD-aligned records
//  [X] DIALOGEX templates (RT_DIALOG): style, extended style, position and
//      size in dialog units, caption, font, controls in creation (and tab)
//      order with the standard classes button, edit and static
//  [X] string table entries by id (RT_STRING blocks of 16)
//  [X] icon groups (RT_GROUP_ICON) and their images (RT_ICON) with 1, 4 or
//      8 bits per pixel and an AND mask, or 32 bits with alpha, as ARGB pixels
// Left out: DIALOG (non-EX) templates, menus and window classes named in a
// template, controls of other classes, accelerators, version information,
// language variants (each resource is taken in the first language found).
#pragma once

#include "win32_types.h"

#include <cstddef>
#include <cstdint>

// The kind of a control: the standard window classes the templates use.
enum class ControlClass { button, edit, static_text };

struct ControlTemplate {
  int id;
  ControlClass control_class;
  const char *text;   // UTF-8
  short x, y, cx, cy; // dialog units
  DWORD style;        // WS_CHILD and WS_VISIBLE included as stored
  DWORD ex_style;
};

struct DialogTemplate {
  int id;
  WORD language;
  DWORD style;
  DWORD ex_style;
  short x, y, cx, cy;  // dialog units
  const char *caption; // UTF-8
  WORD point_size;
  WORD weight;
  BYTE italic;
  BYTE charset;
  const char *face; // UTF-8, as the template names it
  const ControlTemplate *controls;
  size_t control_count;
};

struct StringTableEntry {
  UINT id;
  WORD language;
  const char *text; // UTF-8
};

// An icon image as pixels 0xAARRGGBB, rows from the top.
struct IconImage {
  int width, height;
  const uint32_t *argb;
};

struct IconGroup {
  const char *name; // upper case, as the compiler stores it
  const IconImage *images;
  size_t image_count;
};

// The template with that id, or null.
const DialogTemplate *find_dialog_template(int id);
// The UTF-8 text of string-table entry id, or null.
const char *find_string_table_text(UINT id);
// The string-table entry with that id, or null.
const StringTableEntry *find_string_table_entry(UINT id);
// The icon group of that name, or null.
const IconGroup *find_icon_group(const char *name);

// The compiled resources (a .res file), made by the build from the script.
extern const unsigned char compiled_resources[];
extern const size_t compiled_resources_size;

// The face that stands in for a template's face on this system, or null
// for none (the template's face is then asked for).
const char *substitute_font_face(const char *template_face);

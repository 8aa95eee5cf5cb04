// Reads the program's compiled resources (a .res file linked in as bytes)
// into dialog templates, string-table entries and icon groups, once, on
// first use; and the font that stands in for a template's font.
#include "resources.h"

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// Resource types, as the .res format numbers them.
constexpr WORD RT_ICON_TYPE = 3;
constexpr WORD RT_DIALOG_TYPE = 5;
constexpr WORD RT_STRING_TYPE = 6;
constexpr WORD RT_GROUP_ICON_TYPE = 14;

// Marks an ordinal where a string could stand (type, name, class, title).
constexpr WORD ORDINAL_MARK = 0xFFFF;
// A DLGTEMPLATEEX opens with the version word 1 and then this signature; add_dialog checks them in
// that order, so a dialog resource in the older DLGTEMPLATE layout is skipped.
constexpr WORD DIALOGEX_SIGNATURE = 0xFFFF;
constexpr WORD DIALOGEX_VERSION = 1;

// The standard control classes as atoms.
constexpr WORD BUTTON_ATOM = 0x0080;
constexpr WORD EDIT_ATOM = 0x0081;
constexpr WORD STATIC_ATOM = 0x0082;

// Each RT_STRING resource holds this many strings, and its name ordinal picks which run of ids
// they get.
constexpr int STRINGS_PER_BLOCK = 16;
constexpr uint32_t BITMAP_INFO_HEADER_SIZE = 40;
constexpr size_t GROUP_ICON_ENTRY_SIZE = 14;

// Little-endian reading within a bounded piece of bytes; any read past
// the end marks the reader as failed and yields zeros.
struct Reader {
  // Points into bytes the Reader does not own; size is the bound that every read is checked
  // against.
  const unsigned char *data;
  size_t size;
  size_t position = 0;
  bool failed = false;

  // Compares against size - position rather than position + count, so a huge count cannot
  // overflow. Once failed, every later read fails too, so a caller may read a whole record and
  // check failed once at the end.
  bool has(size_t count) {
    if (failed || count > size - position) {
      failed = true;
      return false;
    }
    return true;
  }
  uint8_t byte() {
    if (!has(1))
      return 0;
    return data[position++];
  }
  uint16_t word() {
    if (!has(2))
      return 0;
    uint16_t value = (uint16_t)(data[position] | data[position + 1] << 8);
    position += 2;
    return value;
  }
  uint32_t dword() {
    // The low word is read in its own statement so the two word() calls run in order; inside one
    // expression their order would be unspecified.
    uint32_t low = word();
    return low | (uint32_t)word() << 16;
  }
  void skip(size_t count) {
    if (has(count))
      position += count;
  }
  // Pads the position, relative to data, up to a multiple of four: position 6 skips 2 bytes,
  // position 8 skips none.
  void align_to_dword() { skip((4 - position % 4) % 4); }
};

// Encodes one code point as 1 to 4 bytes: 0xE9 becomes 0xC3 0xA9 (0xC0 | 0xE9 >> 6, then 0x80 |
// 0xE9 & 0x3F).
void append_utf8(std::string &out, uint32_t code) {
  if (code < 0x80) {
    out += (char)code;
  } else if (code < 0x800) {
    out += (char)(0xC0 | code >> 6);
    out += (char)(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += (char)(0xE0 | code >> 12);
    out += (char)(0x80 | (code >> 6 & 0x3F));
    out += (char)(0x80 | (code & 0x3F));
  } else {
    out += (char)(0xF0 | code >> 18);
    out += (char)(0x80 | (code >> 12 & 0x3F));
    out += (char)(0x80 | (code >> 6 & 0x3F));
    out += (char)(0x80 | (code & 0x3F));
  }
}

// UTF-16 units to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16_to_utf8(const std::vector<uint16_t> &units) {
  std::string out;
  for (size_t i = 0; i < units.size(); i++) {
    uint32_t unit = units[i];
    // A high surrogate followed by a low one joins into one code point: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() &&
        units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      i++;
    } else if (unit >= 0xD800 && unit < 0xE000) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

// A NUL-terminated UTF-16 string.
std::vector<uint16_t> read_units(Reader &in) {
  std::vector<uint16_t> units;
  // Stops at the NUL or when the reader fails; on failure the units read so far are returned, so
  // callers must check in.failed.
  while (!in.failed) {
    uint16_t unit = in.word();
    if (unit == 0)
      break;
    units.push_back(unit);
  }
  return units;
}

// A type, name, class or title: an ordinal after 0xFFFF, or a string.
struct NameOrOrdinal {
  bool is_ordinal = false;
  WORD ordinal = 0;
  std::vector<uint16_t> units;
};

NameOrOrdinal read_name_or_ordinal(Reader &in) {
  NameOrOrdinal value;
  // Peeks at the next word without consuming it. If fewer than two bytes remain, has() marks the
  // reader failed and read_units returns an empty string at once.
  if (in.has(2) &&
      (in.data[in.position] | in.data[in.position + 1] << 8) == ORDINAL_MARK) {
    in.word();
    value.is_ordinal = true;
    value.ordinal = in.word();
  } else {
    value.units = read_units(in);
  }
  return value;
}

struct Resource {
  NameOrOrdinal type;
  NameOrOrdinal name;
  WORD language;
  const unsigned char *data;
  size_t size;
};

// The records of a .res file. The file opens with an empty record (type
// and name 0), which is left out like any record of type 0.
std::vector<Resource> read_res_file(const unsigned char *data, size_t size) {
  std::vector<Resource> resources;
  size_t offset = 0;
  // Each record header opens with DataSize and HeaderSize, so fewer than 8 bytes left cannot start
  // a record.
  while (size - offset >= 8) {
    Reader header{data + offset, size - offset};
    uint32_t data_size = header.dword();
    uint32_t header_size = header.dword();
    // The checks use subtractions from what remains, so no sum can wrap; a record that does not
    // fit ends the walk and keeps the records already read.
    if (header_size < 8 || header_size > size - offset ||
        data_size > size - offset - header_size)
      break;
    // Limits the header reader to the header itself, so a name with no NUL cannot run on into the
    // resource data.
    header.size = header_size;
    Resource resource;
    resource.type = read_name_or_ordinal(header);
    resource.name = read_name_or_ordinal(header);
    header.align_to_dword();
    header.dword(); // DataVersion
    header.word();  // MemoryFlags
    resource.language = header.word();
    header.dword(); // Version
    header.dword(); // Characteristics
    if (header.failed)
      break;
    resource.data = data + offset + header_size;
    resource.size = data_size;
    if (!resource.type.is_ordinal || resource.type.ordinal != 0)
      resources.push_back(resource);
    // The next record starts on a four-byte boundary: header 32 and data 5 at offset 0 give 37,
    // padded to 40.
    size_t next = offset + header_size + data_size;
    next += (4 - next % 4) % 4;
    if (next <= offset || next > size)
      break;
    offset = next;
  }
  return resources;
}

// Matches only when the lengths agree, upper-casing ASCII letters of the units alone, so name must
// be given in capitals; a non-ASCII unit never matches.
bool class_named(const std::vector<uint16_t> &units, const char *name) {
  size_t length = strlen(name);
  if (units.size() != length)
    return false;
  for (size_t i = 0; i < length; i++) {
    uint16_t unit = units[i];
    if (unit >= 'a' && unit <= 'z')
      unit = (uint16_t)(unit - 'a' + 'A');
    if (unit != (unsigned char)name[i])
      return false;
  }
  return true;
}

// Leaves result untouched and returns false for any other class; add_dialog then drops that
// control.
bool control_class_of(const NameOrOrdinal &window_class, ControlClass &result) {
  if (window_class.is_ordinal) {
    switch (window_class.ordinal) {
    case BUTTON_ATOM:
      result = ControlClass::button;
      return true;
    case EDIT_ATOM:
      result = ControlClass::edit;
      return true;
    case STATIC_ATOM:
      result = ControlClass::static_text;
      return true;
    default:
      return false;
    }
  }
  if (class_named(window_class.units, "BUTTON"))
    result = ControlClass::button;
  else if (class_named(window_class.units, "EDIT"))
    result = ControlClass::edit;
  else if (class_named(window_class.units, "STATIC"))
    result = ControlClass::static_text;
  else
    return false;
  return true;
}

// The position and size in dialog units, laid out alike in a dialog's and
// in each of its controls' templates.
template <typename Template> void read_box(Reader &in, Template &item) {
  item.x = (short)in.word();
  item.y = (short)in.word();
  item.cx = (short)in.word();
  item.cy = (short)in.word();
}

// Each piece of text, control list and pixel buffer lives in a deque, and push_back on a deque
// leaves earlier elements where they are, so the const char * and data() pointers kept in
// templates and groups stay valid while further resources are added.
struct LoadedResources {
  std::deque<std::string> texts;
  std::deque<std::vector<ControlTemplate>> control_lists;
  std::deque<DialogTemplate> dialogs;
  std::deque<StringTableEntry> strings;
  std::deque<std::vector<uint32_t>> pixels;
  std::deque<std::vector<IconImage>> image_lists;
  std::deque<IconGroup> icon_groups;

  const char *keep(std::string text) {
    texts.push_back(std::move(text));
    return texts.back().c_str();
  }

  void add_dialog(const Resource &resource);
  void add_string_block(const Resource &resource);
  void add_icon_group(const Resource &resource, const std::vector<Resource> &all);
  bool add_icon_image(const Resource &resource, std::vector<IconImage> &images);
};

void LoadedResources::add_dialog(const Resource &resource) {
  // Only dialogs named by ordinal are kept, since find_dialog_template looks them up by number.
  if (!resource.name.is_ordinal)
    return;
  Reader in{resource.data, resource.size};
  if (in.word() != DIALOGEX_VERSION || in.word() != DIALOGEX_SIGNATURE)
    return;
  DialogTemplate dialog = {};
  dialog.id = resource.name.ordinal;
  dialog.language = resource.language;
  in.dword(); // help id
  dialog.ex_style = in.dword();
  dialog.style = in.dword();
  WORD item_count = in.word();
  read_box(in, dialog);
  NameOrOrdinal menu = read_name_or_ordinal(in);
  NameOrOrdinal window_class = read_name_or_ordinal(in);
  // A template that names a menu or its own window class is dropped as a whole.
  if (menu.is_ordinal ? menu.ordinal != 0 : !menu.units.empty())
    return;
  if (window_class.is_ordinal ? window_class.ordinal != 0 : !window_class.units.empty())
    return;
  dialog.caption = keep(utf16_to_utf8(read_units(in)));
  dialog.face = keep("");
  // The point size, weight, italic flag, charset and face follow the caption only when DS_SETFONT
  // is set; otherwise face stays empty.
  if (dialog.style & DS_SETFONT) { // also part of DS_SHELLFONT
    dialog.point_size = in.word();
    dialog.weight = in.word();
    dialog.italic = in.byte();
    dialog.charset = in.byte();
    dialog.face = keep(utf16_to_utf8(read_units(in)));
  }
  std::vector<ControlTemplate> controls;
  for (WORD i = 0; i < item_count && !in.failed; i++) {
    // Every item template starts on a four-byte boundary after the previous item's creation data.
    in.align_to_dword();
    ControlTemplate control = {};
    in.dword(); // help id
    control.ex_style = in.dword();
    control.style = in.dword();
    read_box(in, control);
    control.id = (int)in.dword();
    NameOrOrdinal item_class = read_name_or_ordinal(in);
    NameOrOrdinal title = read_name_or_ordinal(in);
    // The creation data is counted in bytes by the word before it, and is skipped unread.
    in.skip(in.word()); // creation data
    // A title given as an ordinal gets empty text.
    control.text = keep(title.is_ordinal ? std::string() : utf16_to_utf8(title.units));
    if (!in.failed && control_class_of(item_class, control.control_class))
      controls.push_back(control);
  }
  // A truncated item list discards the whole dialog, including the controls already read.
  if (in.failed)
    return;
  control_lists.push_back(std::move(controls));
  dialog.controls = control_lists.back().data();
  dialog.control_count = control_lists.back().size();
  dialogs.push_back(dialog);
}

// A block of 16 counted strings; block n holds the ids (n - 1) * 16 to
// (n - 1) * 16 + 15. An empty string is no entry.
void LoadedResources::add_string_block(const Resource &resource) {
  // Ordinal 0 would yield a negative first id, so such a block is ignored.
  if (!resource.name.is_ordinal || resource.name.ordinal == 0)
    return;
  Reader in{resource.data, resource.size};
  // Block 3, for example, gives first_id (3 - 1) * 16 = 32, so its strings take ids 32 to 47.
  UINT first_id = (UINT)(resource.name.ordinal - 1) * STRINGS_PER_BLOCK;
  for (int i = 0; i < STRINGS_PER_BLOCK; i++) {
    // Each string is counted in UTF-16 units and has no NUL.
    WORD length = in.word();
    std::vector<uint16_t> units;
    for (WORD k = 0; k < length && !in.failed; k++)
      units.push_back(in.word());
    // A truncated block ends the reading here, but the entries pushed before it stay.
    if (in.failed)
      return;
    if (length > 0)
      strings.push_back({first_id + i, resource.language, keep(utf16_to_utf8(units))});
  }
}

// A device-independent bitmap of twice the icon's height: the colour image,
// then the AND mask (1: transparent), both with rows from the bottom.
bool LoadedResources::add_icon_image(const Resource &resource,
                                     std::vector<IconImage> &images) {
  Reader in{resource.data, resource.size};
  uint32_t header_size = in.dword();
  int32_t width = (int32_t)in.dword();
  int32_t double_height = (int32_t)in.dword();
  in.word(); // planes
  WORD bit_count = in.word();
  uint32_t compression = in.dword();
  in.skip(12); // image size, resolution
  uint32_t colours_used = in.dword();
  // double_height covers the colour image and the mask together, so it must be even, and the width
  // and height are held to 256.
  if (in.failed || header_size < BITMAP_INFO_HEADER_SIZE || compression != 0 ||
      width <= 0 || width > 256 || double_height <= 0 || double_height > 512 ||
      double_height % 2 != 0)
    return false;
  if (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 32)
    return false;
  int height = double_height / 2;
  in.position = header_size;
  // Images of 8 bits or fewer have a palette with colours_used entries, or 1 << bit_count when
  // that is 0, so a 4-bit image with colours_used 0 has 16; 32-bit images have none.
  size_t palette_size =
      bit_count <= 8 ? (colours_used ? colours_used : 1u << bit_count) : 0;
  if (palette_size > 256)
    return false;
  std::vector<uint32_t> palette;
  for (size_t i = 0; i < palette_size; i++)
    palette.push_back(in.dword() & 0xFFFFFF);
  // Rows are padded to 32 bits: a width of 20 at 4 bits takes (80 + 31) / 32 * 4 = 12 bytes, and
  // its 1-bit mask row takes 4.
  size_t colour_stride = ((size_t)width * bit_count + 31) / 32 * 4;
  size_t mask_stride = ((size_t)width + 31) / 32 * 4;
  size_t colour_start = in.position;
  size_t mask_start = colour_start + colour_stride * height;
  if (in.failed || mask_start + mask_stride * height > resource.size)
    return false;
  std::vector<uint32_t> image_pixels((size_t)width * height);
  for (int row = 0; row < height; row++) {
    const unsigned char *colours = resource.data + colour_start + colour_stride * row;
    const unsigned char *mask = resource.data + mask_start + mask_stride * row;
    // Rows are stored from the bottom, so stored row 0 is written to the last output row.
    uint32_t *out = image_pixels.data() + (size_t)(height - 1 - row) * width;
    for (int x = 0; x < width; x++) {
      uint32_t argb;
      if (bit_count == 32) {
        const unsigned char *p = colours + 4 * x;
        // The 32-bit pixel bytes come as blue, green, red, alpha and are packed here as ARGB.
        argb = (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
      } else {
        size_t bit = (size_t)x * bit_count;
        // The leftmost pixel sits in the highest bits: at 4 bits, x = 3 gives bit 12, so byte 1
        // shifted by 8 - 4 - 4 = 0, which is its low nibble.
        unsigned index =
            colours[bit / 8] >> (8 - bit_count - bit % 8) & ((1u << bit_count) - 1);
        // An index past the palette rejects the whole image.
        if (index >= palette.size())
          return false;
        argb = 0xFF000000u | palette[index];
      }
      // A set mask bit makes the pixel fully transparent, whatever the colour data held, 32-bit
      // alpha included.
      if (mask[x / 8] >> (7 - x % 8) & 1)
        argb = 0;
      out[x] = argb;
    }
  }
  pixels.push_back(std::move(image_pixels));
  images.push_back({width, height, pixels.back().data()});
  return true;
}

// GRPICONDIR: reserved, type 1, count, then entries of 14 bytes naming
// their RT_ICON image by ordinal in the last two.
void LoadedResources::add_icon_group(const Resource &resource,
                                     const std::vector<Resource> &all) {
  Reader in{resource.data, resource.size};
  // The reserved word is ignored; the type must be 1.
  in.word();
  if (in.word() != 1)
    return;
  WORD count = in.word();
  std::vector<IconImage> images;
  for (WORD i = 0; i < count && !in.failed; i++) {
    // The first 12 bytes of each entry are skipped, and only the image id in the last two is used.
    in.skip(GROUP_ICON_ENTRY_SIZE - 2);
    WORD image_id = in.word();
    // The image is searched for among every record; an id with no RT_ICON record, or an image that
    // add_icon_image rejects, is left out, so a group can end up with fewer images than count, or
    // none.
    for (const Resource &image : all)
      if (image.type.is_ordinal && image.type.ordinal == RT_ICON_TYPE &&
          image.name.is_ordinal && image.name.ordinal == image_id) {
        add_icon_image(image, images);
        break;
      }
  }
  // A truncated directory drops the whole group.
  if (in.failed)
    return;
  image_lists.push_back(std::move(images));
  // A group named by ordinal is stored as "#" and its number, so ordinal 1 must be looked up as
  // "#1".
  std::string name = resource.name.is_ordinal
                         ? "#" + std::to_string(resource.name.ordinal)
                         : utf16_to_utf8(resource.name.units);
  icon_groups.push_back(
      {keep(name), image_lists.back().data(), image_lists.back().size()});
}

const LoadedResources &loaded() {
  // A function-local static is built once, on the first call from any of the finders below, and
  // C++ makes that first initialisation thread-safe.
  static const LoadedResources resources = [] {
    LoadedResources result;
    std::vector<Resource> all =
        read_res_file(compiled_resources, compiled_resources_size);
    for (const Resource &resource : all) {
      if (!resource.type.is_ordinal)
        continue;
      switch (resource.type.ordinal) {
      case RT_DIALOG_TYPE:
        result.add_dialog(resource);
        break;
      case RT_STRING_TYPE:
        result.add_string_block(resource);
        break;
      case RT_GROUP_ICON_TYPE:
        // The whole record list is passed so that a group finds its images whether they come
        // before it in the file or after it.
        result.add_icon_group(resource, all);
        break;
      default:
        break;
      }
    }
    return result;
  }();
  return resources;
}

struct FontSubstitute {
  const char *template_face;
  const char *face;
};

// fontconfig would map the Windows faces to a Latin font; name the
// Japanese proportional face whose metrics match (7 x 13 pixel base units at
// 9 points and 96 dpi) explicitly.
const FontSubstitute font_substitutes[] = {
    {"ＭＳ Ｐゴシック", "IPAPGothic"},
    {"MS PGothic", "IPAPGothic"},
    {"ＭＳ ゴシック", "IPAGothic"},
    {"MS Gothic", "IPAGothic"},
};

} // namespace

// Returns the first template in file order with this id, so if two languages share an id the
// earlier one wins; null when none matches.
const DialogTemplate *find_dialog_template(int id) {
  for (const DialogTemplate &dialog : loaded().dialogs)
    if (dialog.id == id)
      return &dialog;
  return nullptr;
}

// The first entry in file order with this id, whatever its language; null when none matches.
const StringTableEntry *find_string_table_entry(UINT id) {
  for (const StringTableEntry &entry : loaded().strings)
    if (entry.id == id)
      return &entry;
  return nullptr;
}

const char *find_string_table_text(UINT id) {
  const StringTableEntry *entry = find_string_table_entry(id);
  return entry ? entry->text : nullptr;
}

// Compares the exact bytes, so name must not be null and must match the form that add_icon_group
// stored.
const IconGroup *find_icon_group(const char *name) {
  for (const IconGroup &group : loaded().icon_groups)
    if (strcmp(group.name, name) == 0)
      return &group;
  return nullptr;
}

// Needs the face's exact bytes, as read from the template; returns null for a face with no entry,
// so the caller picks its own fallback.
const char *substitute_font_face(const char *template_face) {
  for (const FontSubstitute &substitute : font_substitutes)
    if (strcmp(substitute.template_face, template_face) == 0)
      return substitute.face;
  return nullptr;
}

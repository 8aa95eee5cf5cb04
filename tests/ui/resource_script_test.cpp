// The resources as the program gets them from the compiled script
// (src/res/zq_register.rc): every text of the string table and of dialog
// template 102, byte for byte in code page 932, every layout number of the
// template, and the icon images pixel for pixel against the XPM drawings.
// The expected texts are the design's, written out on their own in UTF-8
// (tests/support/design_texts.h), and converted with iconv.
#include "dialog_manager.h"
#include "headless_renderer.h"
#include "res/ranking_host.h"
#include "res/resource_ids.h"
#include "resources.h"
#include "win32_dialog.h"

#include "support/design_texts.h"

#include "res/setup_icon_16.xpm"
#include "res/setup_icon_32.xpm"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// UTF-8 to CP932 with iconv; fails the test for a text it cannot convert.
std::string cp932(const std::string &utf8) {
  // The converter is opened for each call and closed before returning, so every text starts from a
  // fresh conversion state and nothing carries over from an earlier text.
  iconv_t converter = iconv_open("CP932", "UTF-8");
  EXPECT_NE(converter, (iconv_t)-1);
  // CP932 never needs more bytes than the UTF-8 form of the same text, so twice the input size
  // always leaves room; the unused tail is cut off at the end.
  std::string out(utf8.size() * 2 + 1, '\0');
  char *in = const_cast<char *>(utf8.data());
  size_t in_left = utf8.size();
  char *put = out.data();
  size_t out_left = out.size();
  // iconv moves in and put forward and lowers in_left and out_left as it converts; on a character
  // it cannot convert it returns (size_t)-1 and out keeps only what came before that character.
  size_t done = iconv(converter, &in, &in_left, &put, &out_left);
  iconv_close(converter);
  EXPECT_NE(done, (size_t)-1) << utf8;
  // out_left is the room iconv did not use, so this keeps just the written bytes: "あ" is 3 UTF-8
  // bytes, the buffer 7, iconv writes 2 and leaves out_left 5, so out ends as 2 bytes.
  out.resize(out.size() - out_left);
  return out;
}

// For each design entry, three checks line up: the converted text against the design's own byte
// count, what LoadStringA returns, and the language recorded for the entry.
TEST(ResourceScript, StringTableHoldsTheTextsByteForByte) {
  for (const DesignString &entry : DESIGN_STRING_TABLE) {
    SCOPED_TRACE(entry.id);
    std::string expected = cp932(entry.text);
    EXPECT_EQ(expected.size(), entry.bytes);
    char buffer[1024];
    // Filling the buffer with 'x' makes a missing NUL terminator show up as trailing x's in the
    // comparison below, not as a chance match with leftover zeros.
    memset(buffer, 'x', sizeof buffer);
    // LoadStringA returns the length without the terminator, so it must equal the design's byte
    // count exactly.
    int length = LoadStringA(GetModuleHandleA(nullptr), entry.id, buffer, sizeof buffer);
    EXPECT_EQ(length, (int)entry.bytes);
    EXPECT_EQ(std::string(buffer), expected);
    const StringTableEntry *stored = find_string_table_entry(entry.id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->language, 0x0011);
  }
}

// Every 16-bit id is tried, and each must be found exactly when the design lists it; an extra
// string in the script or a missing one fails with its id in the message.
TEST(ResourceScript, StringTableHoldsNoOtherEntries) {
  for (UINT id = 0; id < 0x10000; id++) {
    bool listed = false;
    for (const DesignString &entry : DESIGN_STRING_TABLE)
      listed = listed || entry.id == id;
    EXPECT_EQ(find_string_table_text(id) != nullptr, listed) << id;
  }
}

// One expected control of template 102, with its position and size in dialog units.
struct ControlCase {
  int id;
  ControlClass control_class;
  short x, y, cx, cy;
  DWORD style;
};

// Only BUTTON carries WS_VISIBLE; EDIT and TEXT leave it out, so edits start hidden and each
// static row adds WS_VISIBLE only if it shows from the start.
const DWORD BUTTON = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
const DWORD EDIT = WS_CHILD | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT;
const DWORD TEXT = WS_CHILD | WS_GROUP;

// The rows are compared by index with the template's controls, so their order must be the
// template's order; id -1 marks static texts with no id of their own.
const std::vector<ControlCase> CONTROLS = {
    {1, ControlClass::button, 74, 103, 50, 14, BUTTON | BS_DEFPUSHBUTTON},
    {2, ControlClass::button, 128, 103, 50, 14, BUTTON},
    {-1, ControlClass::static_text, 7, 7, 173, 8, TEXT | WS_VISIBLE | SS_LEFT},
    {-1, ControlClass::static_text, 7, 105, 60, 8, TEXT | WS_VISIBLE | SS_LEFT},
    {1000, ControlClass::edit, 7, 79, 64, 14, EDIT},
    {1021, ControlClass::edit, 75, 79, 99, 14, EDIT},
    {1001, ControlClass::static_text, 7, 69, 64, 8, TEXT | SS_LEFT},
    {1020, ControlClass::static_text, 75, 69, 83, 8, TEXT | SS_LEFT},
    {1003, ControlClass::static_text, 7, 24, 173, 40, TEXT | WS_VISIBLE | SS_CENTER},
    {1004, ControlClass::static_text, 7, 50, 173, 30, TEXT | SS_LEFT},
    {1008, ControlClass::static_text, 7, 50, 173, 30, TEXT | SS_LEFT},
};

TEST(ResourceScript, DialogTemplateHasTheLayoutNumbers) {
  const DialogTemplate *source = find_dialog_template(102);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->language, 0x0409);
  EXPECT_EQ(source->style, 0x90C800C0u);
  EXPECT_EQ(source->ex_style, 0x00040000u);
  EXPECT_EQ(source->x, 0);
  EXPECT_EQ(source->y, 0);
  EXPECT_EQ(source->cx, 187);
  EXPECT_EQ(source->cy, 126);
  EXPECT_EQ(source->point_size, 9);
  EXPECT_EQ(source->weight, 0);
  EXPECT_EQ(source->italic, 0);
  EXPECT_EQ(source->charset, 1);
  // ASSERT rather than EXPECT, so the loop below never reads past the template's controls when the
  // counts differ.
  ASSERT_EQ(source->control_count, CONTROLS.size());
  for (size_t i = 0; i < CONTROLS.size(); i++) {
    SCOPED_TRACE(i);
    const ControlCase &want = CONTROLS[i];
    const ControlTemplate &got = source->controls[i];
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.control_class, want.control_class);
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.cx, want.cx);
    EXPECT_EQ(got.cy, want.cy);
    EXPECT_EQ(got.style, want.style);
    EXPECT_EQ(got.ex_style, 0u);
  }
  // No other dialog: the program has template 102 alone.
  for (int id = 0; id < 0x10000; id++)
    EXPECT_EQ(find_dialog_template(id) != nullptr, id == 102) << id;
}

// It returns FALSE for every message and touches no control, so the texts the test reads are only
// the ones the template gives.
INT_PTR CALLBACK quiet_proc(HWND, UINT, WPARAM, LPARAM) {
  return FALSE;
}

TEST(ResourceScript, DialogTextsAreTheDesignsByteForByte) {
  HeadlessRenderer renderer;
  const DialogTemplate *source = find_dialog_template(IDD_REGISTRATION);
  ASSERT_NE(source, nullptr);
  // Both sides go through cp932, so the face name is compared in the same bytes as the other
  // texts.
  EXPECT_EQ(cp932(source->face), cp932(DESIGN_FONT_FACE));
  Dialog *dialog = dialog_manager().create_dialog(*source, quiet_proc, 0);
  ASSERT_NE(dialog, nullptr);
  char caption[256];
  GetWindowTextA(DialogManager::handle_of(dialog), caption, sizeof caption);
  EXPECT_EQ(std::string(caption), cp932(DESIGN_CAPTION));
  ASSERT_EQ(dialog->controls.size(), DESIGN_DIALOG_TEXTS.size());
  for (size_t i = 0; i < DESIGN_DIALOG_TEXTS.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(dialog->controls[i]->id, DESIGN_DIALOG_TEXTS[i].id);
    EXPECT_EQ(dialog->controls[i]->text, cp932(DESIGN_DIALOG_TEXTS[i].text));
  }
  // Not reached when an ASSERT above fails, so a failing run skips the destroy.
  dialog_manager().destroy_dialog(dialog);
}

// An XPM image (one character per pixel, colours "#RRGGBB" or "None") as
// pixels 0xAARRGGBB, rows from the top.
std::vector<uint32_t> xpm_pixels(const char *const *xpm, int &width, int &height) {
  // The first XPM string is "width height colours chars-per-pixel"; only one character per pixel
  // is handled, which the EXPECT below checks.
  int colours = 0, chars = 0;
  sscanf(xpm[0], "%d %d %d %d", &width, &height, &colours, &chars);
  EXPECT_EQ(chars, 1);
  // Indexed by the pixel character; a character with no colour line stays 0, the same value as
  // "None".
  uint32_t table[256] = {};
  for (int i = 1; i <= colours; i++) {
    // Assumes each colour line reads "<char> c <value>", so skipping 4 bytes lands on the value:
    // ". c #FF0000" gives "#FF0000", strtoul reads FF0000 after the '#', and OR-ing full alpha
    // gives 0xFFFF0000.
    const char *value = xpm[i] + 4;
    table[(unsigned char)xpm[i][0]] =
        strcmp(value, "None") == 0
            ? 0
            : 0xFF000000u | (uint32_t)strtoul(value + 1, nullptr, 16);
  }
  // Pixel rows follow the colour lines, so row y is string 1 + colours + y and each character in
  // it is one pixel, read left to right.
  std::vector<uint32_t> pixels;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      pixels.push_back(table[(unsigned char)xpm[1 + colours + y][x]]);
  return pixels;
}

// The group must hold two images in the order 32 then 16, matching the drawings array.
TEST(ResourceScript, IconImagesAreTheDrawingsPixelForPixel) {
  const IconGroup *group = find_icon_group("SETUP_ICON");
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->image_count, 2u);
  const char *const *drawings[] = {setup_icon_32_xpm, setup_icon_16_xpm};
  for (size_t i = 0; i < 2; i++) {
    SCOPED_TRACE(i);
    int width = 0, height = 0;
    std::vector<uint32_t> expected = xpm_pixels(drawings[i], width, height);
    const IconImage &image = group->images[i];
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    // ASSERT stops at the first pixel that differs and names it as x, y: with width 32, p = 70
    // gives 6, 2.
    for (int p = 0; p < width * height; p++)
      ASSERT_EQ(image.argb[p], expected[p]) << "pixel " << p % width << ", " << p / width;
  }
}

} // namespace

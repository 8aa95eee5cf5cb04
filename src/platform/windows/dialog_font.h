// Fonts that draw the program's Japanese texts whole, whatever fonts the
// system has.
//
// The dialog template names "ＭＳ Ｐゴシック". A system set to another language
// may lack it, and the dialog manager then takes a Latin font that draws the
// texts as boxes; Wine, even in a Japanese locale, takes a Japanese font of
// other metrics, in which lines are cut at the controls' edges. The message
// box uses the system's message font, which on a system set to another
// language draws Japanese as boxes too.
//
// Implemented:
//  [X] fit_dialog_font: at WM_INITDIALOG, a font that draws Japanese and in
//      which every fixed text fits its control and every string-table text
//      fits the status area, each line whole without wrapping: the
//      template's size first, then one pixel smaller at a time down to two
//      thirds of it; at each size the dialog's own font, then the Japanese
//      user-interface faces of Windows, then the other proportional faces
//      of the Japanese character set that the system has. The layout stays
//      as the template's font made it
//  [X] release_dialog_font: frees the font chosen, after the dialog ended
//  [X] message_box_japanese: MessageBoxW whose texts are drawn in a font of
//      the same size that draws Japanese when the system's message font
//      does not, the box grown to hold the text in that font
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

void fit_dialog_font(HWND dialog, HINSTANCE resources, int status_id);
void release_dialog_font();
int message_box_japanese(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Whether font has a glyph for every character of the dialog's Japanese
// sample; whether every text of the dialog fits its control in font (the
// status area, status_id, must hold every string-table text of resources).
bool font_draws_japanese(HFONT font);
bool dialog_texts_fit(HWND dialog, HFONT font, HINSTANCE resources, int status_id);

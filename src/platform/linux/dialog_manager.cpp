// The dialog manager: dialog state and message flow, without a toolkit.
#include "dialog_manager.h"

#include "codepage.h"
#include "edit_text.h"

#include <algorithm>

namespace {

// A cursor handle is the address of one of these three statics, so system_cursor and
// cursor_shape_of turn a shape into a handle and back by comparing addresses.
struct SystemCursor {
  CursorShape shape;
};
SystemCursor arrow_cursor = {CursorShape::arrow};
SystemCursor wait_cursor = {CursorShape::wait};
SystemCursor ibeam_cursor = {CursorShape::ibeam};

// Every dialog and control that has been created and not yet destroyed; from_handle accepts a
// handle only when its window is listed here, so a handle kept after destroy_dialog resolves to
// null.
std::vector<Window *> live_windows;

// A control's own cursor: what the platform shows when the dialog
// procedure leaves WM_SETCURSOR to it.
CursorShape own_cursor(const Window &window) {
  if (window.kind == Window::Kind::control &&
      static_cast<const Control &>(window).control_class == ControlClass::edit)
    return CursorShape::ibeam;
  return CursorShape::arrow;
}

} // namespace

// A linear search in template order: when two controls share an id, the first one wins; null when
// none has it.
Control *Dialog::find(int id) const {
  for (const auto &control : controls)
    if (control->id == id)
      return control.get();
  return nullptr;
}

// The product is taken in 64 bits, so two ints cannot overflow it; the magnitude is rounded and
// the sign applied after. Example: mul_div(7, 6, 4) gives (42 + 2) / 4 = 11, and mul_div(-7, 6, 4)
// gives -11.
int mul_div(int value, int numerator, int denominator) {
  long long product = (long long)value * numerator;
  long long half = denominator / 2;
  bool negative = (product < 0) != (denominator < 0);
  long long magnitude = (product < 0 ? -product : product);
  long long divisor = denominator < 0 ? -(long long)denominator : denominator;
  // Adding half the divisor before the truncating division rounds a half away from zero, and
  // rounds less than a half down: mul_div(7, 1, 3) gives (7 + 1) / 3 = 2.
  long long quotient = (magnitude + (half < 0 ? -half : half)) / divisor;
  return (int)(negative ? -quotient : quotient);
}

// Example: with base_x 8 and base_y 16, x = 10 becomes mul_div(10, 8, 4) = 20 pixels and y = 10
// becomes mul_div(10, 16, 8) = 20 pixels.
PixelRect dialog_units_to_pixels(int x, int y, int cx, int cy, int base_x, int base_y) {
  constexpr int HORIZONTAL_UNITS_PER_BASE = 4;
  constexpr int VERTICAL_UNITS_PER_BASE = 8;
  return {mul_div(x, base_x, HORIZONTAL_UNITS_PER_BASE),
          mul_div(y, base_y, VERTICAL_UNITS_PER_BASE),
          mul_div(cx, base_x, HORIZONTAL_UNITS_PER_BASE),
          mul_div(cy, base_y, VERTICAL_UNITS_PER_BASE)};
}

// A function-local static: it is built on the first call and the same object is returned on every
// call after that.
DialogManager &dialog_manager() {
  static DialogManager manager;
  return manager;
}

// Every shape yields a non-null handle; the arrow case and any other value fall through to the
// arrow.
HCURSOR system_cursor(CursorShape shape) {
  switch (shape) {
  case CursorShape::wait:
    return reinterpret_cast<HCURSOR>(&wait_cursor);
  case CursorShape::ibeam:
    return reinterpret_cast<HCURSOR>(&ibeam_cursor);
  case CursorShape::arrow:
    break;
  }
  return reinterpret_cast<HCURSOR>(&arrow_cursor);
}

// Only handles made by system_cursor are recognised; for any other handle, shape is left
// untouched.
bool cursor_shape_of(HCURSOR cursor, CursorShape &shape) {
  for (SystemCursor *known : {&arrow_cursor, &wait_cursor, &ibeam_cursor})
    if (reinterpret_cast<HCURSOR>(known) == cursor) {
      shape = known->shape;
      return true;
    }
  return false;
}

// A handle is the Window's address (handle_of); the pointer is only compared with the live list
// and is never dereferenced here, so an unknown handle cannot be read through.
Window *DialogManager::from_handle(HWND handle) const {
  Window *window = reinterpret_cast<Window *>(handle);
  if (!window)
    return nullptr;
  auto found = std::find(live_windows.begin(), live_windows.end(), window);
  return found == live_windows.end() ? nullptr : window;
}

INT_PTR DialogManager::send_message(Dialog &dialog, UINT message, WPARAM wparam,
                                    LPARAM lparam) {
  if (!dialog.procedure)
    return FALSE;
  return dialog.procedure(handle_of(&dialog), message, wparam, lparam);
}

// Controls are registered as live before the renderer hears of the dialog, and the renderer hears
// of it before WM_INITDIALOG, so changes the procedure makes while initialising reach windows that
// the renderer already knows.
Dialog *DialogManager::create_dialog(const DialogTemplate &source, DLGPROC procedure,
                                     LPARAM init_param) {
  if (!renderer_ || !procedure)
    return nullptr;
  // The dialog is owned through this raw pointer until destroy_dialog; it points to itself as its
  // own dialog, so Window::dialog leads to the holding dialog for dialogs and controls alike.
  Dialog *dialog = new Dialog;
  dialog->dialog = dialog;
  dialog->source = &source;
  dialog->procedure = procedure;
  dialog->text = utf8_to_cp932_replacing(source.caption, '?');
  for (size_t i = 0; i < source.control_count; i++) {
    const ControlTemplate &item = source.controls[i];
    auto control = std::make_unique<Control>();
    control->dialog = dialog;
    control->source = &item;
    control->id = item.id;
    control->control_class = item.control_class;
    control->style = item.style;
    control->text = utf8_to_cp932_replacing(item.text, '?');
    // Controls take visible and enabled from their template style bits; the dialog itself stays
    // hidden until show_dialog.
    control->visible = (item.style & WS_VISIBLE) != 0;
    control->enabled = (item.style & WS_DISABLED) == 0;
    live_windows.push_back(control.get());
    dialog->controls.push_back(std::move(control));
  }
  live_windows.push_back(dialog);
  dialogs_.push_back(dialog);
  renderer_->dialog_created(*dialog);

  // wParam names the control that would get the focus: the first visible,
  // enabled tab stop. TRUE from the procedure gives it the focus.
  Control *first = nullptr;
  for (const auto &control : dialog->controls)
    if (control->is_tab_stop() && control->visible && control->enabled) {
      first = control.get();
      break;
    }
  // The focus is set only when the procedure returns nonzero, a candidate exists and the procedure
  // has not ended the dialog during WM_INITDIALOG; with no candidate, wParam is a null handle.
  if (send_message(*dialog, WM_INITDIALOG, (WPARAM)handle_of(first), init_param) &&
      first && !dialog->ended)
    set_focus(*dialog, first);
  return dialog;
}

void DialogManager::show_dialog(Dialog &dialog) {
  dialog.visible = true;
  if (renderer_)
    renderer_->dialog_shown(dialog);
}

// The renderer is told first, while the windows still resolve; afterwards their handles stop
// resolving, and deleting the dialog frees its controls through their unique_ptrs.
void DialogManager::destroy_dialog(Dialog *dialog) {
  if (!dialog)
    return;
  if (renderer_)
    renderer_->dialog_destroyed(*dialog);
  auto forget = [](Window *window) {
    live_windows.erase(std::remove(live_windows.begin(), live_windows.end(), window),
                       live_windows.end());
  };
  for (const auto &control : dialog->controls)
    forget(control.get());
  forget(dialog);
  dialogs_.erase(std::remove(dialogs_.begin(), dialogs_.end(), dialog), dialogs_.end());
  delete dialog;
}

// Here renderer_ is non-null, because create_dialog returns null without one. A dialog that ended
// during WM_INITDIALOG is neither shown nor looped; one whose template lacks WS_VISIBLE runs its
// loop without being shown.
INT_PTR DialogManager::run_modal(const DialogTemplate &source, DLGPROC procedure,
                                 LPARAM init_param) {
  Dialog *dialog = create_dialog(source, procedure, init_param);
  if (!dialog)
    return -1;
  if (!dialog->ended && (source.style & WS_VISIBLE))
    show_dialog(*dialog);
  if (!dialog->ended && !renderer_->run_until(dialog->ended))
    end_dialog(*dialog, -1); // the loop gave up
  INT_PTR result = dialog->result;
  destroy_dialog(dialog);
  return result;
}

// The box lives on this stack frame and is listed in boxes_ only while its loop runs. The result
// is 0 without a renderer, and IDOK when the loop returns unanswered.
int DialogManager::run_message_box(const std::string &text, const std::string &caption,
                                   UINT type) {
  if (!renderer_)
    return 0;
  MessageBoxState box;
  box.text = text;
  box.caption = caption;
  box.type = type;
  boxes_.push_back(&box);
  renderer_->message_box_opened(box);
  renderer_->run_until(box.answered);
  renderer_->message_box_closed(box);
  boxes_.erase(std::remove(boxes_.begin(), boxes_.end(), &box), boxes_.end());
  return box.answered ? box.result : IDOK;
}

// Only marks the dialog: run_modal's loop notices ended once control returns to it, and wake lets
// the renderer's loop look again.
void DialogManager::end_dialog(Dialog &dialog, INT_PTR result) {
  dialog.ended = true;
  dialog.result = result;
  if (renderer_)
    renderer_->wake();
}

void DialogManager::set_text(Window &window, const std::string &text) {
  // An edit shows the program's text by the rule that the user's input
  // follows, without its cut: what the user could not have typed there is
  // not read back from it either.
  bool is_edit = window.kind == Window::Kind::control &&
                 static_cast<Control &>(window).control_class == ControlClass::edit;
  window.text = is_edit ? program_edit_text(text) : text;
  if (window.kind == Window::Kind::control) {
    Control &control = static_cast<Control &>(window);
    // The selection is kept in characters, so the new text is measured in code page 932
    // characters, not bytes, before the old selection is clamped to it.
    size_t length = cp932_character_count(window.text);
    control.selection_start = std::min(control.selection_start, length);
    control.selection_end = std::min(control.selection_end, length);
    if (control.control_class == ControlClass::edit) {
      // A new text leaves the caret at its start.
      control.selection_start = control.selection_end = 0;
    }
  }
  if (renderer_)
    renderer_->window_changed(window, WindowChange::text);
  // EN_CHANGE goes out for every set_text on an edit, even when the text is unchanged.
  if (is_edit)
    send_command(*window.dialog, static_cast<Control &>(window).id, EN_CHANGE, &window);
}

// Sets one of the window's flags, telling the renderer when it changes;
// gives the flag's value before.
bool DialogManager::set_flag(Window &window, bool Window::*flag, bool value,
                             WindowChange change) {
  // The renderer is told only when the value really changes.
  bool before = window.*flag;
  if (before != value) {
    window.*flag = value;
    if (renderer_)
      renderer_->window_changed(window, change);
  }
  return before;
}

bool DialogManager::set_visible(Window &window, bool visible) {
  return set_flag(window, &Window::visible, visible, WindowChange::visible);
}

bool DialogManager::set_enabled(Window &window, bool enabled) {
  // The focus is dropped only when an enabled control that holds its dialog's focus becomes
  // disabled.
  bool before = set_flag(window, &Window::enabled, enabled, WindowChange::enabled);
  // A window just disabled cannot keep the keyboard focus.
  if (before && !enabled && window.kind == Window::Kind::control &&
      window.dialog->focus == &window)
    set_focus(*window.dialog, nullptr);
  return before;
}

// Example with a five-character text: (2, -1) selects 2 to 5; (7, 3) clamps the start to 5 and
// selects 3 to 5. The renderer is told even when nothing changed.
void DialogManager::set_selection(Control &edit, long long start, long long end) {
  long long length = (long long)cp932_character_count(edit.text);
  if (start < 0) {
    // -1 as the start takes the selection away and leaves the caret.
    edit.selection_start = edit.selection_end;
  } else {
    if (end < 0 || end > length)
      end = length;
    if (start > length)
      start = length;
    edit.selection_start = (size_t)std::min(start, end);
    edit.selection_end = (size_t)std::max(start, end);
  }
  if (renderer_)
    renderer_->window_changed(edit, WindowChange::selection);
}

// A limit of zero restores the default limit.
void DialogManager::set_limit(Control &edit, size_t limit) {
  edit.limit = limit == 0 ? DEFAULT_EDIT_LIMIT : limit;
}

Control *DialogManager::set_focus(Dialog &dialog, Control *control) {
  Control *previous = dialog.focus;
  change_focus(dialog, control, true);
  return previous;
}

// The focus field is updated before any message goes out, so a procedure reading it in
// EN_KILLFOCUS or EN_SETFOCUS already sees the new control. tell_renderer is false when the
// renderer itself reported the change; a null control is reported on the dialog.
void DialogManager::change_focus(Dialog &dialog, Control *control, bool tell_renderer) {
  Control *previous = dialog.focus;
  if (previous == control)
    return;
  dialog.focus = control;
  if (tell_renderer && renderer_)
    renderer_->window_changed(control ? static_cast<Window &>(*control) : dialog,
                              WindowChange::focus);
  if (previous && previous->control_class == ControlClass::edit)
    send_command(dialog, previous->id, EN_KILLFOCUS, previous);
  if (control && control->control_class == ControlClass::edit)
    send_command(dialog, control->id, EN_SETFOCUS, control);
}

// Any handle is stored and returned later, but the renderer hears only of handles that
// system_cursor made.
HCURSOR DialogManager::set_cursor(HCURSOR cursor) {
  HCURSOR previous = cursor_;
  cursor_ = cursor;
  CursorShape shape;
  if (renderer_ && cursor_shape_of(cursor, shape))
    renderer_->cursor_changed(shape);
  return previous;
}

// Once the dialog has ended, no more commands reach its procedure, including those triggered by
// focus changes.
void DialogManager::send_command(Dialog &dialog, int id, WORD code, Window *from) {
  if (dialog.ended)
    return;
  send_message(dialog, WM_COMMAND, MAKEWPARAM(id, code), (LPARAM)handle_of(from));
}

bool DialogManager::press_button(Control &button) {
  if (button.control_class != ControlClass::button || !button.visible ||
      !button.enabled || button.dialog->ended)
    return false;
  // A pressed button takes the focus, as a click gives it.
  change_focus(*button.dialog, &button, true);
  send_command(*button.dialog, button.id, BN_CLICKED, &button);
  return true;
}

// A disabled target sends nothing. Without a default button, IDOK is sent as if from the IDOK
// control, or from no window when the dialog has none.
void DialogManager::press_enter(Dialog &dialog) {
  // A focused push button answers Enter itself; else the default button.
  Control *target = dialog.focus;
  if (!target || target->control_class != ControlClass::button) {
    target = nullptr;
    for (const auto &control : dialog.controls)
      if (control->is_default_button()) {
        target = control.get();
        break;
      }
  }
  if (!target) {
    send_command(dialog, IDOK, BN_CLICKED, dialog.find(IDOK));
    return;
  }
  if (target->enabled)
    send_command(dialog, target->id, BN_CLICKED, target);
}

void DialogManager::press_escape(Dialog &dialog) {
  send_command(dialog, IDCANCEL, BN_CLICKED, dialog.find(IDCANCEL));
}

// The close box sends the same command as Escape.
void DialogManager::press_close_box(Dialog &dialog) {
  send_command(dialog, IDCANCEL, BN_CLICKED, dialog.find(IDCANCEL));
}

void DialogManager::mouse_moved(Window &window) {
  Dialog &dialog = *window.dialog;
  if (dialog.ended)
    return;
  // MAKEWPARAM packs the hit-test code into the low word and the mouse message into the high word,
  // as WM_SETCURSOR's lParam expects.
  LPARAM where = (LPARAM)MAKEWPARAM(HIT_CLIENT, MOUSE_MOVE_MESSAGE);
  if (!send_message(dialog, WM_SETCURSOR, (WPARAM)handle_of(&window), where))
    set_cursor(system_cursor(own_cursor(window)));
}

// The renderer is not told, since it reported this edit. The start is clamped to the text, and the
// end is at least the start; with three characters, (5, 1) gives 3 to 3. EN_CHANGE is sent only
// when the text differs.
void DialogManager::user_edited(Control &edit, const std::string &text,
                                size_t selection_start, size_t selection_end) {
  bool changed = edit.text != text;
  edit.text = text;
  size_t length = cp932_character_count(text);
  edit.selection_start = std::min(selection_start, length);
  edit.selection_end = std::min(std::max(selection_start, selection_end), length);
  if (changed)
    send_command(*edit.dialog, edit.id, EN_CHANGE, &edit);
}

// The ends may come in either order; no message is sent and the renderer is not told.
void DialogManager::user_selected(Control &edit, size_t start, size_t end) {
  size_t length = cp932_character_count(edit.text);
  edit.selection_start = std::min(std::min(start, end), length);
  edit.selection_end = std::min(std::max(start, end), length);
}

// No message reaches the procedure; the refusal is only counted and passed to the renderer.
void DialogManager::user_input_refused(Control &edit) {
  refused_inputs_++;
  if (renderer_)
    renderer_->input_refused(edit);
}

void DialogManager::user_focused(Dialog &dialog, Control *control) {
  change_focus(dialog, control, false);
}

// run_message_box's loop stops on answered; without this, the box returns IDOK.
void DialogManager::answer_message_box(MessageBoxState &box, int result) {
  box.answered = true;
  box.result = result;
  if (renderer_)
    renderer_->wake();
}

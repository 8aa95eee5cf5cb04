// The Qt renderer's check of what the user puts into an edit.
#include "edit_validator.h"

#include "codepage.h"
#include "dialog_manager.h"
#include "edit_input.h"
#include "edit_text.h"

// The old text and the input are compared to find their common prefix and suffix; what lies
// between is the insertion. A pure deletion inserts nothing and is always accepted.
QValidator::State EditValidator::validate(QString &input, int &position) const {
  if (program_change)
    return Acceptable;
  const QString &old = accepted_text;
  EditChange change = edit_change(old.constData(), (size_t)old.size(), input.constData(),
                                  (size_t)input.size());
  int prefix = (int)change.prefix;
  int suffix = (int)change.suffix;
  QString inserted = input.mid(prefix, input.size() - prefix - suffix);
  if (inserted.isEmpty())
    return Acceptable;
  // Room is the limit less the code page 932 bytes of the old text that survives around the
  // insertion.
  size_t kept =
      cp932_of_holdable((old.left(prefix) + old.right(suffix)).toStdString()).size();
  bool left_out = false;
  std::string admitted = admit_edit_input(inserted.toStdString(),
                                          edit_room(control_.limit, kept), &left_out);
  if (left_out)
    dialog_manager().user_input_refused(control_);
  // Invalid makes Qt reject the change, so the edit keeps its old text.
  if (admitted.empty())
    return Invalid;
  QString shown = QString::fromStdString(cp932_to_utf8(admitted));
  // A shortened insertion replaces the typed one, and the caret goes right after it.
  if (shown != inserted) {
    input = input.left(prefix) + shown + input.right(suffix);
    position = prefix + (int)shown.size();
  }
  return Acceptable;
}

// The Qt renderer's check of what the user puts into an edit: whatever way
// the text came (keys, input method, paste, middle click, drop), the
// addition is taken by the edit input rule (edit_input.h) against the
// edit's byte limit. Deleting is always allowed, also when the program set
// a text over the limit.
#pragma once

#include <QString>
#include <QValidator>

struct Control;

class EditValidator : public QValidator {
public:
  EditValidator(Control &control, QObject *parent)
      : QValidator(parent), control_(control) {}

  State validate(QString &input, int &position) const override;

  // The text that the edit holds, as it was last taken: what the next
  // change is compared with.
  QString accepted_text;
  // Set while the program's own text is put in: the dialog manager has
  // already taken it by the rule.
  bool program_change = false;

private:
  Control &control_;
};

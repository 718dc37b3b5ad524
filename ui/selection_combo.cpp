/*
 * A flag set by typing overrides the combo's own index until an entry is activated or selected by
 * code.
 */
#include "ui/selection_combo.h"

#include <QLineEdit>

SelectionCombo::SelectionCombo(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setDuplicatesEnabled(true);
  // Typed text never becomes an entry and leaves no entry selected.
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] { typed_ = true; });
  connect(this, qOverload<int>(&QComboBox::activated), this, [this] { typed_ = false; });
}

int SelectionCombo::Selection() const { return typed_ ? -1 : currentIndex(); }

void SelectionCombo::Select(int index) {
  typed_ = false;
  setCurrentIndex(index);
  // Text set from code emits no textEdited, so typed_ stays false here.
  if (index >= 0 && index < count()) setEditText(itemText(index));
}

// An editable drop-down list that reports its selection as a list box does:
// the index of the chosen entry, or -1 once the operator has typed into its
// text field.
#pragma once

#include <QComboBox>

class SelectionCombo : public QComboBox {
  Q_OBJECT

 public:
  explicit SelectionCombo(QWidget* parent = nullptr);

  int Selection() const;
  void Select(int index);

 private:
  bool typed_ = false;
};

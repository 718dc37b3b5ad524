// How the console window shows its modal messages; tests replace it so that
// no test waits on a box.
#pragma once

#include <QString>

class QWidget;

class MessagePresenter {
 public:
  virtual ~MessagePresenter() = default;
  // Modal; returns when the operator has dismissed the message. The caller
  // has disabled `parent` meanwhile.
  virtual void Show(QWidget* parent, const QString& caption, const QString& text) = 0;
};

// A warning box with one OK button.
class BoxMessagePresenter : public MessagePresenter {
 public:
  void Show(QWidget* parent, const QString& caption, const QString& text) override;
};

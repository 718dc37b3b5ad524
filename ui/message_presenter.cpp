#include "ui/message_presenter.h"

#include <QMessageBox>

void BoxMessagePresenter::Show(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, parent);
  box.setWindowModality(Qt::ApplicationModal);
  // The parent window is disabled while the box is open; the box, a window
  // of its own, stays enabled.
  box.setEnabled(true);
  box.exec();  // its event loop keeps delivering the window's timer events
}

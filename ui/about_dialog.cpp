/*
 * Builds the About box in its constructor from the template's constants, turning dialog units into
 * pixels for a fixed-size modal window whose child widgets the dialog owns and deletes.
 */
#include "ui/about_dialog.h"

#include <QLabel>
#include <QPushButton>

#include "ui/app_icon.h"
#include "ui/dialog_template.h"
#include "ui/dialog_units.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  using namespace about_template;
  setWindowTitle(QString::fromUtf8(CAPTION));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setModal(true);
  QFont dialogFont(QString::fromUtf8(dialog_template::FONT_FAMILY), dialog_template::FONT_POINTS);
  setFont(dialogFont);
  // Must be made from the same font the dialog uses, or the sizes and positions below would not
  // fit the text.
  const DialogUnits du(dialogFont);
  setFixedSize(du.X(WIDTH), du.Y(HEIGHT));

  auto* icon = new QLabel(this);
  const QRect iconRect = du.Rect(ICON.x, ICON.y, ICON.width, ICON.height);
  icon->setGeometry(iconRect);
  // The pixmap can come back smaller than asked, never larger, so it cannot overflow the label.
  icon->setPixmap(AppIcon().pixmap(iconRect.size()));
  icon->setAccessibleName(QStringLiteral("VEK_RT_Com_M2100"));

  auto* text = new QLabel(QString::fromUtf8(TEXT), this);
  text->setTextFormat(Qt::PlainText);  // no access-key processing
  // The extra 4 is added before conversion, so it is in dialog units, not pixels.
  text->setGeometry(du.Rect(TEXT_RECT.x, TEXT_RECT.y, TEXT_RECT.width, TEXT_RECT.height + 4));

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setGeometry(du.Rect(OK_BUTTON.x, OK_BUTTON.y, OK_BUTTON.width, OK_BUTTON.height));
  ok->setDefault(true);
  ok->setProperty("controlId", 1);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

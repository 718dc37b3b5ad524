/*
 * Paints the application's icon with QPainter, once for each listed pixel size, so that small
 * sizes get dots computed for them.
 */
#include "ui/app_icon.h"

#include <QPainter>
#include <QPixmap>

namespace {

QPixmap Draw(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1f, 0x3a, 0x5f));
  p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.16, s * 0.16);
  // A 4 x 4 grid of crosspoints, one lit per row: sources routed to buses.
  const qreal cell = s / 5.0;
  const int lit[4] = {1, 3, 0, 2};
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      // Dividing by five leaves a margin of one cell on every side: at size 64 the centres fall at
      // 12.8, 25.6, 38.4 and 51.2.
      const QPointF centre(cell * (col + 1), cell * (row + 1));
      p.setBrush(col == lit[row] ? QColor(0xff, 0xb0, 0x20) : QColor(0x6a, 0x8c, 0xb8));
      const qreal r = col == lit[row] ? cell * 0.32 : cell * 0.16;
      p.drawEllipse(centre, r, r);
    }
  }
  return pixmap;
}

}  // namespace

QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128}) icon.addPixmap(Draw(size));
  return icon;
}

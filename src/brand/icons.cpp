// Placeholder until the artwork lands.
#include "brand/icons.h"

#include <QPainter>
#include <QPixmap>

namespace brenvale::brand {

QIcon AppIcon() { return {}; }
QIcon TrayIcon(const QColor& ink) {
  QPixmap pixmap(32, 32);
  pixmap.fill(ink);
  return QIcon(pixmap);
}

}  // namespace brenvale::brand

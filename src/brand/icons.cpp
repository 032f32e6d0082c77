// The application icon from the PNGs drawn at build time, the tray icon from the cube's
// SVG silhouette.
#include "brand/icons.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace brenvale::brand {

namespace {

constexpr int kAppIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
constexpr int kTrayIconSizes[] = {16, 22, 32, 44, 64};

}  // namespace

// Qt decodes every file added to an icon at once, so the running program carries the
// sizes a window or taskbar shows; the desktop's launchers take the larger ones from
// the installed icon theme.
QIcon AppIcon() {
  QIcon icon;
  for (int size : kAppIconSizes) {
    icon.addFile(QStringLiteral(":/brand/Uploader-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

QImage TrayImage(const QColor& ink, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // The artwork's paths have no colour of their own; keep their coverage, take the ink.
  QSvgRenderer svg(QStringLiteral(":/brand/BRENVALE_Cube_Flat.svg"));
  svg.render(&painter, QRectF(0, 0, size, size));
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(image.rect(), QColor(ink.red(), ink.green(), ink.blue()));
  return image;
}

QIcon TrayIcon(const QColor& ink) {
  QIcon icon;
  for (int size : kTrayIconSizes) icon.addPixmap(QPixmap::fromImage(TrayImage(ink, size)));
  return icon;
}

}  // namespace brenvale::brand

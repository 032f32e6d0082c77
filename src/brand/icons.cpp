// The application icon from the PNGs drawn at build time, the tray icon from the cube's
// SVG silhouette.
#include "brand/icons.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <algorithm>
#include <iterator>
#include <map>

namespace brenvale::brand {

namespace {

constexpr int kAppIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
// The sizes the icon offers. On X11 every offered size is decoded and sent with each
// window the program opens, and 256 pixels was most of that work; desktops take their
// large pictures from the installed icon theme. Larger pixmaps still come from the
// largest file.
constexpr int kWindowIconLargest = 128;
constexpr int kTrayIconSizes[] = {16, 22, 32, 44, 64};

// An icon whose files are decoded when a size is first asked for. Qt decodes every file
// added to a plain QIcon at once, which cost the start-up a few milliseconds before any
// window was shown.
class FileSizesEngine final : public QIconEngine {
 public:
  FileSizesEngine() {
    for (int size : kAppIconSizes) {
      if (size <= kWindowIconLargest) sizes_.append(QSize(size, size));
    }
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    QPixmap loaded = fileFor(size);
    if (loaded.isNull()) return loaded;
    if (loaded.size() != size) {
      loaded = loaded.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    if (mode == QIcon::Normal || !QApplication::style()) return loaded;
    // Disabled and selected looks come from the style, as for any other icon.
    QStyleOption option;
    option.palette = QGuiApplication::palette();
    return QApplication::style()->generatedIconPixmap(mode, loaded, &option);
  }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
    drawn.setDevicePixelRatio(ratio);
    painter->drawPixmap(rect, drawn);
  }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    return QSize(std::min(size.width(), kAppIconSizes[std::size(kAppIconSizes) - 1]),
                 std::min(size.height(), kAppIconSizes[std::size(kAppIconSizes) - 1]));
  }

  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return sizes_; }
  QString key() const override { return QStringLiteral("brenvale-app-icon"); }
  QIconEngine* clone() const override { return new FileSizesEngine(*this); }

 private:
  // The smallest file at least as large as asked, else the largest.
  QPixmap fileFor(const QSize& size) {
    const int wanted = std::max(size.width(), size.height());
    int chosen = kAppIconSizes[std::size(kAppIconSizes) - 1];
    for (int candidate : kAppIconSizes) {
      if (candidate >= wanted) {
        chosen = candidate;
        break;
      }
    }
    QPixmap& cached = loaded_[chosen];
    if (cached.isNull()) cached = QPixmap(QStringLiteral(":/brand/Uploader-%1.png").arg(chosen));
    return cached;
  }

  QList<QSize> sizes_;
  std::map<int, QPixmap> loaded_;
};

// The SVG artwork at path drawn over a transparent image of size pixels.
QImage svgImage(const QString& path, const QSize& size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QSvgRenderer(path).render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  return image;
}

}  // namespace

// The running program carries the sizes a window or taskbar shows; the desktop's
// launchers take the larger ones from the installed icon theme.
QIcon AppIcon() { return QIcon(new FileSizesEngine); }

QPixmap ChevronPixmap(bool onDarkFields, int size) {
  // Drawn straight from the artwork: an icon made from the file would first load the
  // toolkit's SVG icon plug-in.
  const qreal ratio = qApp->devicePixelRatio();
  QPixmap pixmap =
      QPixmap::fromImage(svgImage(onDarkFields ? QStringLiteral(":/brand/chevron_down_light.svg")
                                               : QStringLiteral(":/brand/chevron_down_dark.svg"),
                                  QSize(size, size) * ratio));
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

QImage TrayImage(const QColor& ink, int size) {
  QImage image = svgImage(QStringLiteral(":/brand/BRENVALE_Cube_Flat.svg"), QSize(size, size));
  // The artwork's paths have no colour of their own; keep their coverage, take the ink.
  QPainter painter(&image);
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

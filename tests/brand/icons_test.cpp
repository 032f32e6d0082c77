// The embedded images: the application icon drawn at build time and the tray icon's
// silhouette in the ink it is given.
#include "brand/icons.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSvgRenderer>
#include <vector>

namespace brenvale::brand {
namespace {

// The smallest rectangle holding every pixel with alpha above zero.
QRect opaqueBounds(const QImage& image) {
  QRect bounds;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) > 0) bounds |= QRect(x, y, 1, 1);
    }
  }
  return bounds;
}

bool near(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

void expectTransparentCorners(const QImage& image) {
  const int last = image.width() - 1;
  for (QPoint corner : {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)}) {
    EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
  }
}

TEST(AppIcon, IsTheGradientCubeOnATransparent1024Square) {
  QImage image(":/brand/Uploader.png");
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(1024, 1024));
  EXPECT_TRUE(image.hasAlphaChannel());
  image = image.convertToFormat(QImage::Format_ARGB32);
  expectTransparentCorners(image);

  const QRect bounds = opaqueBounds(image);
  EXPECT_NEAR(bounds.left(), 69, 2);
  EXPECT_NEAR(bounds.right(), 954, 2);
  EXPECT_NEAR(bounds.top(), 6, 2);
  EXPECT_LT(bounds.bottom(), 1024 - 2);

  // One horizontal gradient from terracotta at the left edge to sand at the right.
  EXPECT_TRUE(near(image.pixel(72, 520), qRgb(0xC2, 0x71, 0x49), 6));
  EXPECT_TRUE(near(image.pixel(951, 520), qRgb(0xE7, 0xC9, 0xA8), 6));
  EXPECT_EQ(image.pixel(300, 200), image.pixel(300, 700)) << "same column, same colour";

  // Three faces apart: the seam between the side faces and the one between the top
  // and the left face are transparent.
  EXPECT_EQ(qAlpha(image.pixel(511, 800)), 0);
  EXPECT_EQ(qAlpha(image.pixel(300, 409)), 0);
  for (QPoint face : {QPoint(511, 260), QPoint(300, 700), QPoint(720, 700)}) {
    EXPECT_EQ(qAlpha(image.pixel(face)), 255) << face.x() << "," << face.y();
  }
}

TEST(AppIcon, OffersSmallSizesOfItsOwn) {
  const QIcon icon = AppIcon();
  ASSERT_FALSE(icon.isNull());
  const QList<QSize> sizes = icon.availableSizes();
  for (int size : {16, 22, 32, 48, 128}) {
    EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
  }
  // Every offered size is decoded and sent with each window to an X11 desktop.
  for (const QSize& size : sizes) EXPECT_LE(size.width(), 128) << size.width();
  const QImage small = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(small.size(), QSize(16, 16));
  expectTransparentCorners(small);
  // Both side faces, either side of the seam between them.
  EXPECT_EQ(qAlpha(small.pixel(4, 10)), 255);
  EXPECT_EQ(qAlpha(small.pixel(11, 10)), 255);
  // A size between the files is drawn from the next larger one, a large one from the
  // largest file; other modes work too.
  EXPECT_EQ(icon.pixmap(40, 40).size(), QSize(40, 40));
  const QImage large = icon.pixmap(256, 256).toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(large, QImage(":/brand/Uploader-256.png").convertToFormat(QImage::Format_ARGB32));
  EXPECT_FALSE(icon.pixmap(QSize(32, 32), QIcon::Disabled).isNull());
}

TEST(TrayIcon, ArtworkIsTheColourlessCubeSilhouette) {
  QSvgRenderer svg(QStringLiteral(":/brand/BRENVALE_Cube_Flat.svg"));
  ASSERT_TRUE(svg.isValid());
  EXPECT_EQ(svg.viewBox(), QRect(0, 0, 1000, 1000));
  // Drawn at the view box's own size.
  const QImage image = TrayImage(Qt::red, 1000).convertToFormat(QImage::Format_ARGB32);
  const QRect bounds = opaqueBounds(image);
  EXPECT_NEAR(bounds.left(), 84, 2);
  EXPECT_NEAR(bounds.right(), 916, 2);
  EXPECT_NEAR(bounds.top(), 7, 2);
  EXPECT_NEAR(bounds.bottom(), 993, 3);
  EXPECT_EQ(qAlpha(image.pixel(500, 750)), 0) << "gap between the side faces";
  EXPECT_EQ(qAlpha(image.pixel(500, 250)), 255) << "top face";
}

TEST(TrayIcon, IsDrawnInTheInkAtEverySize) {
  const std::vector<QColor> inks = {QColor(0x29, 0x25, 0x22), QColor(0xEE, 0xEE, 0xEE),
                                    QColor(0xD7, 0x7C, 0x61)};
  for (const QColor& ink : inks) {
    const QIcon icon = TrayIcon(ink);
    QList<QSize> sizes = icon.availableSizes();
    EXPECT_EQ(sizes, (QList<QSize>{{16, 16}, {22, 22}, {32, 32}, {44, 44}, {64, 64}}));
    for (const QSize& size : sizes) {
      SCOPED_TRACE(testing::Message() << ink.name().toStdString() << " at " << size.width());
      const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
      ASSERT_EQ(image.size(), size);
      expectTransparentCorners(image);
      int opaque = 0;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
          const QRgb pixel = image.pixel(x, y);
          if (qAlpha(pixel) == 255) {
            ++opaque;
            ASSERT_EQ(pixel, ink.rgba()) << x << "," << y;
          } else if (qAlpha(pixel) >= 128) {
            // Edges keep the hue; only rounding of the coverage moves it.
            ASSERT_TRUE(near(pixel, ink.rgb(), 2)) << x << "," << y;
          }
        }
      }
      EXPECT_GT(opaque, size.width() * size.height() / 3);
    }
  }
}

}  // namespace
}  // namespace brenvale::brand

// What the application style sheet draws: buttons of both importances, inputs,
// separators and the text styles, in both variants.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#include "brand/icons.h"
#include "brand/style.h"
#include "brand/theme.h"

namespace brenvale::brand {
namespace {

// Colours as text, so that a failure reads "#9b4c25".
std::string rgbHex(const QColor& color) { return color.name(QColor::HexRgb).toStdString(); }

// ApplyTheme is given no variant in these tests, only this palette, so the palette alone decides
// between light and dark.
QPalette desktopFor(Variant variant) {
  return variant == Variant::Dark ? DarkDesktopPalette() : QApplication::style()->standardPalette();
}

// top at alpha drawn over bottom.
QColor over(QRgb bottom, QRgb top, int alpha) {
  // Adding 127 before the division rounds to the nearest step. Red 0x9B at alpha 20 over 0xEB
  // gives (155 * 20 + 235 * 235 + 127) / 255 = 229.
  auto mix = [&](int b, int t) { return (t * alpha + b * (255 - alpha) + 127) / 255; };
  return QColor(mix(qRed(bottom), qRed(top)), mix(qGreen(bottom), qGreen(top)),
                mix(qBlue(bottom), qBlue(top)));
}

// Each channel is held to the tolerance by itself, so the differences do not add up. Alpha is
// ignored.
bool near(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// ApplyTheme changes the one application that the tests share, so TearDown reapplies the theme
// after each of them. A test shows one widget at a time through show() and reads its pixels
// through drawn(), which needs the window that show() made.
class StyleSheet : public ::testing::Test {
 protected:
  void TearDown() override { ReapplyTheme(*qApp); }

  // widget alone in a shown window.
  template <typename W>
  W* show(W* widget) {
    // Replacing the window destroys the former one together with its widget, so a pointer from an
    // earlier call is dead after this.
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    // The window becomes the widget's parent and deletes it, so the widget must come from new. The
    // alignment keeps it at its own size in the corner instead of stretching it over the window.
    layout->addWidget(widget, 0, Qt::AlignLeft | Qt::AlignTop);
    window_->resize(240, 80);
    window_->show();
    return widget;
  }

  // widget as drawn over its window's background.
  QImage drawn(QWidget* widget) { return window_->grab(widget->geometry()).toImage(); }

  // A point inside the button's padding, clear of its text.
  static QPoint padding(QWidget* button) { return QPoint(4, button->height() / 2); }

  std::unique_ptr<QWidget> window_;
};

struct ButtonCase {
  Variant variant;
  bool high;
  bool enabled;
  QRgb fill;
  // Without a value, the text colour is not checked.
  std::optional<QRgb> text;
};

TEST_F(StyleSheet, DrawsButtonsOfBothImportances) {
  // The normal dark button keeps the desktop's own colour, so the expected value is read from the
  // palette that the theme is given.
  const QRgb darkButton = DarkDesktopPalette().color(QPalette::Button).rgb();
  const std::vector<ButtonCase> cases = {
      {Variant::Light, false, true, 0xFFEBE6DE, 0xFF292522},
      {Variant::Light, true, true, 0xFF9B4C25, 0xFFFFFFFF},
      {Variant::Light, false, false, 0xFFDDD6CE, 0xFFBDB3AA},
      {Variant::Light, true, false, 0xFFDDD6CE, 0xFFBDB3AA},
      {Variant::Dark, false, true, darkButton, std::nullopt},
      {Variant::Dark, true, true, 0xFFD77C61, 0xFF292522},
  };
  for (const ButtonCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.variant == Variant::Dark ? "dark" : "light")
                 << (c.high ? " high" : " normal") << (c.enabled ? " enabled" : " disabled"));
    ApplyTheme(*qApp, desktopFor(c.variant));
    auto* button = new QPushButton("Connect");
    if (c.high) SetHighImportance(button);
    button->setEnabled(c.enabled);
    show(button);
    const QImage image = drawn(button);
    EXPECT_EQ(rgbHex(image.pixelColor(padding(button))), rgbHex(QColor::fromRgb(c.fill)));
    // The corner is rounded off: the window shows there.
    EXPECT_EQ(rgbHex(image.pixelColor(0, 0)),
              rgbHex(QApplication::palette().color(QPalette::Window)));
    if (c.text) {
      // A palette holds colours for each state, and a disabled button's text is found only in the
      // Disabled group. Pixels would not do here, since the edges of letters blend with the fill.
      QPalette::ColorGroup group = c.enabled ? QPalette::Active : QPalette::Disabled;
      EXPECT_EQ(rgbHex(button->palette().color(group, QPalette::ButtonText)),
                rgbHex(QColor::fromRgb(*c.text)));
    }
  }
}

TEST_F(StyleSheet, HighImportanceSetAfterShowingTakesEffect) {
  ApplyTheme(*qApp, desktopFor(Variant::Light));
  QPushButton* button = show(new QPushButton("Retry"));
  // Drawing the button once as normal makes sure that its style is already worked out, so the
  // second picture shows whether the change reaches a button in use.
  ASSERT_EQ(rgbHex(drawn(button).pixelColor(padding(button))), "#ebe6de");
  SetHighImportance(button);
  EXPECT_EQ(rgbHex(drawn(button).pixelColor(padding(button))), "#9b4c25");
}

TEST_F(StyleSheet, HoverTintsTheButton) {
  QPushButton* button = show(new QPushButton("Refresh"));
  // Away from where the other tests' windows were, which the offscreen pointer may
  // still take itself to be over.
  window_->move(700, 500);
  // Pointer events are meaningful only once the window is on the screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  for (Variant variant : {Variant::Light, Variant::Dark}) {
    SCOPED_TRACE(variant == Variant::Dark ? "dark" : "light");
    ApplyTheme(*qApp, desktopFor(variant));
    // The far corner is clear of the button at the top left. The second round needs this too,
    // because the first one leaves the pointer on the button.
    QTest::mouseMove(window_.get(), QPoint(window_->width() - 2, window_->height() - 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !button->underMouse(); }));
    const QColor rest = drawn(button).pixelColor(padding(button));
    QTest::mouseMove(button, button->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->underMouse(); }));
    const QColor hovered = drawn(button).pixelColor(padding(button));
    if (variant == Variant::Light) {
      // The accent at 20 of 255 over the resting fill comes to about (229, 218, 207); one step of
      // rounding either way is accepted.
      EXPECT_TRUE(near(hovered, over(0xFFEBE6DE, 0xFF9B4C25, 20), 1)) << rgbHex(hovered);
    } else {
      // Left to the desktop: the dark button lightens under the pointer.
      EXPECT_GT(hovered.lightness(), rest.lightness());
    }
  }
}

TEST_F(StyleSheet, DrawsInputsAndSeparators) {
  for (Variant variant : {Variant::Light, Variant::Dark}) {
    SCOPED_TRACE(variant == Variant::Dark ? "dark" : "light");
    const QPalette desktop = desktopFor(variant);
    ApplyTheme(*qApp, desktop);
    // The light variant has colours of its own, while the dark one takes the field and the line
    // from the desktop's palette.
    const QColor field =
        variant == Variant::Light ? QColor(0xFF, 0xFF, 0xFF) : desktop.color(QPalette::Base);
    const QColor line =
        variant == Variant::Light ? QColor(0xDD, 0xD6, 0xCE) : desktop.color(QPalette::Mid);

    QLineEdit input;
    input.resize(200, input.sizeHint().height());
    const QImage image = input.grab().toImage();
    // The input is empty, so its middle shows the bare field, and row 0 is its top border.
    EXPECT_EQ(rgbHex(image.pixelColor(100, image.height() / 2)), rgbHex(field));
    EXPECT_EQ(rgbHex(image.pixelColor(100, 0)), rgbHex(line));

    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* separator = new QFrame;
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    layout->addWidget(separator);
    host.resize(200, 40);
    // The host is never shown, so its layout has to be run by hand before the separator has its
    // final height.
    layout->activate();
    EXPECT_EQ(separator->height(), 1);
    EXPECT_EQ(rgbHex(separator->grab().toImage().pixelColor(100, 0)), rgbHex(line));
  }
}

TEST_F(StyleSheet, SetsTheTextStylesSizes) {
  QLabel body("Body");
  QLabel title("Title");
  QLabel label("Label");
  SetTextStyle(&title, TextStyle::Title);
  SetTextStyle(&label, TextStyle::Label);
  // The labels are never shown, and a style sheet sets their fonts only when they are polished.
  for (QLabel* l : {&body, &title, &label}) l->ensurePolished();
  EXPECT_EQ(body.font().pixelSize(), 14);
  EXPECT_EQ(title.font().pixelSize(), 21);
  EXPECT_TRUE(title.font().bold());
  EXPECT_EQ(label.font().pixelSize(), 12);
  // The label is polished by now, so going back to Body must update the font by itself, from 12 to
  // 14.
  SetTextStyle(&label, TextStyle::Body);
  EXPECT_EQ(label.font().pixelSize(), 14);
}

TEST_F(StyleSheet, TextStyleKeepsTheLabelsOwnColour) {
  QLabel label("Disconnecting stops current uploads.");
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, QColor(0x75, 0x6D, 0x65));
  // A colour in the style sheet's rule for labels would win over this palette, so the rule may set
  // the size but not the colour.
  label.setPalette(palette);
  SetTextStyle(&label, TextStyle::Label);
  label.ensurePolished();
  EXPECT_EQ(rgbHex(label.palette().color(QPalette::WindowText)), "#756d65");
  EXPECT_EQ(label.font().pixelSize(), 12);
}

}  // namespace
}  // namespace brenvale::brand

namespace brenvale::brand {
namespace {

// The fixed ratio of 1.0 gives size by size pixels on any screen, and the common format lets two
// images be compared pixel by pixel.
QImage pixels(const QIcon& icon, int size, QIcon::Mode mode = QIcon::Normal) {
  return icon.pixmap(QSize(size, size), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The style's standard icons are Fusion's, drawn when first needed: same sizes, same
// pixels in every mode, also for a widget that has gone by the time the icon is drawn.
TEST(ApplicationStyle, StandardIconsAreFusionsPictures) {
  Style style;
  std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
  for (QStyle::StandardPixmap which :
       {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_BrowserReload,
        QStyle::SP_DirOpenIcon, QStyle::SP_MessageBoxWarning, QStyle::SP_LineEditClearButton}) {
    SCOPED_TRACE(static_cast<int>(which));
    auto widget = std::make_unique<QWidget>();
    const QIcon ours = style.standardIcon(which, nullptr, widget.get());
    const QIcon theirs = fusion->standardIcon(which, nullptr, nullptr);
    // The widget goes before any picture is asked for, so an icon that kept the pointer for
    // drawing later would use a deleted widget.
    widget.reset();
    ASSERT_FALSE(theirs.isNull());
    EXPECT_FALSE(ours.isNull());
    EXPECT_EQ(ours.availableSizes(), theirs.availableSizes());
    for (int size : {16, 24, 32}) {
      // A size that the icon does not hold may come out smaller, so both must settle on the same
      // one.
      EXPECT_EQ(ours.actualSize(QSize(size, size)), theirs.actualSize(QSize(size, size)));
      EXPECT_EQ(pixels(ours, size), pixels(theirs, size)) << size;
      EXPECT_EQ(pixels(ours, size, QIcon::Disabled), pixels(theirs, size, QIcon::Disabled)) << size;
    }
  }
}

// The fields' arrow: dark on light fields, light on dark ones, sharp at the screen's
// pixel ratio.
TEST(ApplicationStyle, ChevronFollowsTheFieldsVariant) {
  const QPixmap onLight = ChevronPixmap(false, 12);
  const QPixmap onDark = ChevronPixmap(true, 12);
  const qreal ratio = qApp->devicePixelRatio();
  EXPECT_EQ(onLight.deviceIndependentSize(), QSizeF(12, 12));
  // At a pixel ratio of 2 the 12 logical pixels are 24 real ones on each side.
  EXPECT_EQ(onLight.size(), QSize(12, 12) * ratio);
  // Returns the number of nearly opaque pixels with their darkest and lightest grey. The soft
  // edges below alpha 200 are left out.
  auto inkOf = [](const QPixmap& pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int darkest = 255, lightest = 0, drawn = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        if (qAlpha(p) < 200) continue;
        ++drawn;
        darkest = std::min(darkest, qGray(p));
        lightest = std::max(lightest, qGray(p));
      }
    }
    return std::tuple(drawn, darkest, lightest);
  };
  const auto [lightDrawn, lightDarkest, lightLightest] = inkOf(onLight);
  const auto [darkDrawn, darkDarkest, darkLightest] = inkOf(onDark);
  // An empty picture would leave 255 as the darkest and 0 as the lightest grey and so pass both
  // comparisons below; these counts rule that out.
  EXPECT_GT(lightDrawn, 0);
  EXPECT_GT(darkDrawn, 0);
  // If even the lightest pixel is below the middle, the whole arrow is dark; the next line turns
  // this round with the darkest one.
  EXPECT_LT(lightLightest, 128);  // dark ink for light fields
  EXPECT_GT(darkDarkest, 128);    // light ink for dark fields
}

}  // namespace
}  // namespace brenvale::brand

// The destination panel's tint and shape in both variants, its size rules, and muted
// text.
#include "ui/panel.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "brand/theme.h"
#include "ui/ui_fixture.h"

namespace brenvale::ui {
namespace {

using brenvale::testing::SaveScreenshot;
using brenvale::testing::WaitUntil;

// Colours as text, so that a failure reads "#9b4c25".
std::string hex(const QColor& color) { return color.name(QColor::HexRgb).toStdString(); }

bool near(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// color drawn over the opaque background.
QColor over(const QColor& background, const QColor& color) {
  const double a = color.alphaF();
  return QColor::fromRgbF(color.redF() * a + background.redF() * (1 - a),
                          color.greenF() * a + background.greenF() * (1 - a),
                          color.blueF() * a + background.blueF() * (1 - a));
}

QPalette lightDesktop() { return QApplication::style()->standardPalette(); }

class PanelTest : public ::testing::Test {
 protected:
  PanelTest() {
    auto* layout = new QVBoxLayout(&window_);
    content_ = new QLabel("Gallery");
    panel_ = new Panel(content_);
    layout->addWidget(panel_);
    window_.resize(320, 80);
    window_.show();
  }
  void TearDown() override { brand::ReapplyTheme(*qApp); }

  // The window as drawn now, and a point inside the panel clear of its text.
  QImage drawn() { return window_.grab().toImage(); }
  // The image's pixel at a logical point, also on a scaled screen (the last device pixel
  // of the logical one, so that corners stay corners).
  static QColor at(const QImage& image, QPoint logical) {
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(QPoint(static_cast<int>((logical.x() + 1) * ratio) - 1,
                                   static_cast<int>((logical.y() + 1) * ratio) - 1));
  }
  QPoint insidePanel() const { return panel_->geometry().bottomRight() - QPoint(6, 3); }

  QWidget window_;
  QLabel* content_;
  Panel* panel_;
};

TEST_F(PanelTest, IsTintedForTheVariantShownAtEachRepaint) {
  for (auto variant : {brand::Variant::Light, brand::Variant::Dark, brand::Variant::Light}) {
    SCOPED_TRACE(variant == brand::Variant::Dark ? "dark" : "light");
    brand::ApplyTheme(
        *qApp, variant == brand::Variant::Dark ? brand::DarkDesktopPalette() : lightDesktop());
    const QColor window = QApplication::palette().color(QPalette::Window);
    const QColor expected = variant == brand::Variant::Dark
                                ? over(window, QColor(0xD7, 0x7C, 0x61, 38))
                                : QColor(0xEB, 0xE6, 0xDE);
    const QImage image = drawn();
    const QColor inside = at(image, insidePanel());
    EXPECT_TRUE(near(inside, expected, 1)) << hex(inside) << " for " << hex(expected);
    // Rounded: the panel's corner pixel shows the window behind it.
    EXPECT_EQ(hex(image.pixelColor(panel_->geometry().topLeft() * image.devicePixelRatio())),
              hex(window));
    EXPECT_EQ(hex(at(image, panel_->geometry().bottomRight())), hex(window));
  }
}

TEST_F(PanelTest, GivesTheContentItsFullSize) {
  ASSERT_TRUE(WaitUntil([&] { return content_->geometry() == panel_->rect(); }));
  window_.resize(400, 120);
  EXPECT_TRUE(WaitUntil([&] { return content_->geometry() == panel_->rect(); }));
  EXPECT_EQ(panel_->width(), 400 - window_.layout()->contentsMargins().left() -
                                 window_.layout()->contentsMargins().right());
}

TEST_F(PanelTest, IsAtLeastAsLargeAsItsContentNeeds) {
  content_->setMinimumSize(260, 44);
  EXPECT_EQ(panel_->minimumSizeHint(), QSize(260, 44));
  window_.resize(100, 20);
  EXPECT_TRUE(WaitUntil([&] { return panel_->width() >= 260 && panel_->height() >= 44; }));
}

TEST(MutedText, DrawsTheLabelInThePlaceholderColourAndFollowsTheVariant) {
  QLabel* label = mutedText(new QLabel("Not connected"));
  std::unique_ptr<QLabel> owner(label);
  auto colours = [&] {
    std::vector<std::string> all;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      all.push_back(hex(label->palette().color(group, QPalette::WindowText)));
    }
    return all;
  };
  EXPECT_EQ(colours(), std::vector<std::string>(3, "#756d65"));

  // A low-importance label drawn disabled keeps the readable colour.
  label->setEnabled(false);
  label->resize(label->sizeHint());
  const QImage image = label->grab().toImage();
  int darkest = 255;
  QColor ink;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      QColor pixel = image.pixelColor(x, y);
      if (pixel.lightness() < darkest) darkest = pixel.lightness(), ink = pixel;
    }
  }
  EXPECT_TRUE(near(ink, QColor(0x75, 0x6D, 0x65), 8)) << hex(ink);
  label->setEnabled(true);

  brand::ApplyTheme(*qApp, brand::DarkDesktopPalette());
  const std::string dark = hex(brand::DarkDesktopPalette().color(QPalette::PlaceholderText));
  EXPECT_TRUE(WaitUntil([&] { return colours() == std::vector<std::string>(3, dark); }));

  brand::ReapplyTheme(*qApp);
  EXPECT_TRUE(WaitUntil([&] { return colours() == std::vector<std::string>(3, "#756d65"); }));
}

TEST(PanelScreenshot, LightAndDark) {
  QWidget window;
  window.setWindowTitle("Panel");
  auto* layout = new QVBoxLayout(&window);
  auto* inner = new QWidget;
  auto* row = new QHBoxLayout(inner);
  row->addWidget(new QLabel("Gallery"));
  auto* destination = new QLabel("Spring wedding");
  QFont bold = destination->font();
  bold.setBold(true);
  destination->setFont(bold);
  row->addWidget(destination, 1);
  row->addWidget(new QLabel("Scene"));
  auto* scenes = new QComboBox;
  scenes->setPlaceholderText("Choose a scene");
  scenes->setFixedWidth(200);
  row->addWidget(scenes);
  row->addWidget(new QPushButton("Refresh"));
  layout->addWidget(new Panel(inner));
  auto* title = new QLabel("Uploads");
  brand::SetTextStyle(title, brand::TextStyle::Title);
  layout->addWidget(title);
  auto* separator = new QFrame;
  separator->setFrameShape(QFrame::HLine);
  layout->addWidget(separator);
  auto* bottom = new QHBoxLayout;
  auto* account = mutedText(new QLabel("Not connected"));
  account->setWordWrap(true);
  bottom->addWidget(account, 1);
  auto* connect = new QPushButton("Connect");
  brand::SetHighImportance(connect);
  bottom->addWidget(connect);
  auto* disabled = new QPushButton("Clear finished");
  disabled->setEnabled(false);
  bottom->addWidget(disabled);
  layout->addLayout(bottom);
  window.resize(640, 200);
  window.show();

  brand::ApplyTheme(*qApp, lightDesktop());
  SaveScreenshot(&window, "panel_light");
  brand::ApplyTheme(*qApp, brand::DarkDesktopPalette());
  SaveScreenshot(&window, "panel_dark");
  brand::ReapplyTheme(*qApp);
  EXPECT_EQ(brand::CurrentVariant(), brand::Variant::Light);
}

}  // namespace
}  // namespace brenvale::ui

// The theme's colour and size tables, the variant rule, and the palette the theme puts
// on the application in both variants and while following the desktop.
#include "brand/theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>
#include <QTest>
#include <QWidget>
#include <optional>
#include <vector>

namespace brenvale::brand {
namespace {

// Colours as text, so that a failure reads "#ff9b4c25".
std::string hex(const QColor& color) { return color.name(QColor::HexArgb).toStdString(); }
// fromRgba keeps the alpha in the top byte; fromRgb would make 0x7F9B4C25 opaque and print
// #ff9b4c25.
std::string hex(QRgb rgba) { return hex(QColor::fromRgba(rgba)); }

// The offscreen desktop's own palette: Fusion's light one.
QPalette lightDesktop() { return QApplication::style()->standardPalette(); }

// What Color() must answer for one role. An empty value is checked as well: the theme then has to
// give no colour at all, not merely a different one.
struct ColorCase {
  ColorRole role;
  std::optional<QRgb> light;  // 0xAARRGGBB; nullopt: left to the desktop
  std::optional<QRgb> dark;
};

TEST(ThemeColor, AnswersTheTablesOfBothVariants) {
  const std::vector<ColorCase> cases = {
      {ColorRole::Background, 0xFFF7F6F2, std::nullopt},
      {ColorRole::Foreground, 0xFF292522, std::nullopt},
      {ColorRole::Primary, 0xFF9B4C25, 0xFFD77C61},
      {ColorRole::Hyperlink, 0xFF9B4C25, 0xFFD77C61},
      {ColorRole::Focus, 0x7F9B4C25, 0x7FD77C61},
      {ColorRole::Hover, 0x149B4C25, std::nullopt},
      {ColorRole::Pressed, 0x299B4C25, std::nullopt},
      {ColorRole::Button, 0xFFEBE6DE, std::nullopt},
      {ColorRole::Panel, 0xFFEBE6DE, 0x26D77C61},
      {ColorRole::Selection, 0xFFF4DED6, 0x3FD77C61},
      {ColorRole::Success, 0xFF557661, std::nullopt},
      {ColorRole::Disabled, 0xFFBDB3AA, std::nullopt},
      {ColorRole::Placeholder, 0xFF756D65, std::nullopt},
      {ColorRole::Separator, 0xFFDDD6CE, std::nullopt},
      {ColorRole::InputBorder, 0xFFDDD6CE, std::nullopt},
      {ColorRole::DisabledButton, 0xFFDDD6CE, std::nullopt},
      {ColorRole::MenuBackground, 0xFFFFFFFF, std::nullopt},
      {ColorRole::InputBackground, 0xFFFFFFFF, std::nullopt},
      {ColorRole::HeaderBackground, 0xFFFFFFFF, std::nullopt},
      {ColorRole::OverlayBackground, 0xFFFFFFFF, std::nullopt},
      {ColorRole::ForegroundOnPrimary, 0xFFFFFFFF, 0xFF292522},
      {ColorRole::Error, std::nullopt, std::nullopt},
      {ColorRole::Warning, std::nullopt, std::nullopt},
      {ColorRole::Shadow, std::nullopt, std::nullopt},
  };
  for (const ColorCase& c : cases) {
    SCOPED_TRACE(ColorRoleName(c.role));
    for (auto [variant, expected] : {std::pair{Variant::Light, c.light}, {Variant::Dark, c.dark}}) {
      SCOPED_TRACE(variant == Variant::Light ? "light" : "dark");
      std::optional<QColor> color = Color(c.role, variant);
      // Has to stop the test, since *color is read below whenever a value is expected.
      ASSERT_EQ(color.has_value(), expected.has_value());
      if (expected) {
        EXPECT_EQ(hex(*color), hex(*expected));
      }
    }
  }
}

TEST(ThemeColor, PanelColorIsTheBrenvalePanelRole) {
  EXPECT_STREQ(ColorRoleName(ColorRole::Panel), "brenvale.panel");
  EXPECT_EQ(hex(PanelColor(Variant::Light)), "#ffebe6de");
  // The dark panel is the dark primary #d77c61 at alpha 0x26, 38 of 255 or about 15 percent, so
  // what lies beneath shows through.
  EXPECT_EQ(hex(PanelColor(Variant::Dark)), "#26d77c61");
}

TEST(ThemeSize, AnswersTheSizeTable) {
  const std::vector<std::pair<SizeRole, std::optional<int>>> cases = {
      {SizeRole::Text, 14},
      {SizeRole::HelperText, 12},
      {SizeRole::HeadingText, 21},
      {SizeRole::CardRadius, 5},
      {SizeRole::InputRadius, 5},
      {SizeRole::ButtonRadius, 5},
      {SizeRole::DialogRadius, 8},
      {SizeRole::Padding, std::nullopt},
      {SizeRole::InnerPadding, std::nullopt},
      {SizeRole::SeparatorThickness, std::nullopt},
  };
  for (auto [role, expected] : cases) {
    SCOPED_TRACE(static_cast<int>(role));
    EXPECT_EQ(Size(role), expected);
  }
}

TEST(ThemeVariant, DarkOnlyWhenTheWindowIsDarkerThanItsText) {
  struct Case {
    QColor window;
    QColor text;
    Variant expected;
  };
  const std::vector<Case> cases = {
      {QColor(0xEF, 0xEF, 0xEF), Qt::black, Variant::Light},
      {QColor(0x35, 0x35, 0x35), QColor(0xEE, 0xEE, 0xEE), Variant::Dark},
      // A mid-grey window with white text is still dark; equal lightness is not.
      {QColor(0x80, 0x80, 0x80), Qt::white, Variant::Dark},
      {QColor(0x80, 0x80, 0x80), QColor(0x80, 0x80, 0x80), Variant::Light},
  };
  for (const Case& c : cases) {
    // setColor without a group fills the active, inactive and disabled groups alike, so the result
    // does not hang on which of them VariantOf reads.
    QPalette palette;
    palette.setColor(QPalette::Window, c.window);
    palette.setColor(QPalette::WindowText, c.text);
    EXPECT_EQ(VariantOf(palette), c.expected) << hex(c.window) << " on " << hex(c.text);
  }
  // The other tests switch variants by applying these two palettes, so each must fall on its own
  // side of the rule.
  EXPECT_EQ(VariantOf(lightDesktop()), Variant::Light);
  EXPECT_EQ(VariantOf(DarkDesktopPalette()), Variant::Dark);
}

// For tests that change the theme of the application shared by the whole run. TearDown runs even
// after a failed ASSERT, so the next test still starts from a freshly applied theme.
class InstalledTheme : public ::testing::Test {
 protected:
  void TearDown() override { ReapplyTheme(*qApp); }
};

// One entry of the application palette. The group is part of the key because a role can differ by
// state: in the light variant Button is #ebe6de when active and #ddd6ce when disabled.
struct PaletteCase {
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
  std::optional<QRgb> light;  // nullopt: the desktop's own value stays
  std::optional<QRgb> dark;
};

TEST_F(InstalledTheme, MapsTheThemeOntoThePaletteAndLeavesTheRestToTheDesktop) {
  using P = QPalette;
  const std::vector<PaletteCase> cases = {
      {P::Active, P::Window, 0xFFF7F6F2, std::nullopt},
      {P::Disabled, P::Window, 0xFFF7F6F2, std::nullopt},
      {P::Active, P::WindowText, 0xFF292522, std::nullopt},
      {P::Inactive, P::Text, 0xFF292522, std::nullopt},
      {P::Active, P::ButtonText, 0xFF292522, std::nullopt},
      {P::Active, P::HighlightedText, 0xFF292522, std::nullopt},
      {P::Disabled, P::WindowText, 0xFFBDB3AA, std::nullopt},
      {P::Disabled, P::Text, 0xFFBDB3AA, std::nullopt},
      {P::Disabled, P::ButtonText, 0xFFBDB3AA, std::nullopt},
      {P::Active, P::Button, 0xFFEBE6DE, std::nullopt},
      {P::Disabled, P::Button, 0xFFDDD6CE, std::nullopt},
      {P::Active, P::Base, 0xFFFFFFFF, std::nullopt},
      {P::Active, P::Highlight, 0xFFF4DED6, 0x3FD77C61},
      {P::Inactive, P::Highlight, 0xFFF4DED6, 0x3FD77C61},
      {P::Active, P::Link, 0xFF9B4C25, 0xFFD77C61},
      {P::Disabled, P::LinkVisited, 0xFF9B4C25, 0xFFD77C61},
      {P::Active, P::PlaceholderText, 0xFF756D65, std::nullopt},
      {P::Disabled, P::PlaceholderText, 0xFF756D65, std::nullopt},
      // Roles the theme does not map.
      {P::Active, P::AlternateBase, std::nullopt, std::nullopt},
      {P::Active, P::ToolTipBase, std::nullopt, std::nullopt},
      {P::Active, P::ToolTipText, std::nullopt, std::nullopt},
      {P::Active, P::BrightText, std::nullopt, std::nullopt},
      {P::Active, P::Shadow, std::nullopt, std::nullopt},
      {P::Active, P::Mid, std::nullopt, std::nullopt},
      {P::Disabled, P::Highlight, std::nullopt, std::nullopt},
  };
  // Light, dark and light again: nothing of one variant stays behind in the other.
  for (Variant variant : {Variant::Light, Variant::Dark, Variant::Light}) {
    const QPalette desktop = variant == Variant::Dark ? DarkDesktopPalette() : lightDesktop();
    ApplyTheme(*qApp, desktop);
    SCOPED_TRACE(variant == Variant::Light ? "light" : "dark");
    EXPECT_EQ(CurrentVariant(), variant);
    const QPalette palette = QApplication::palette();
    for (const PaletteCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "group " << c.group << " role " << c.role);
      std::optional<QRgb> expected = variant == Variant::Dark ? c.dark : c.light;
      // Entries the theme leaves alone are compared with the same desktop palette that was
      // applied, so their values need not be known here. fromRgba keeps the alpha of the
      // translucent ones, such as 0x3F in the dark Highlight.
      QColor want = expected ? QColor::fromRgba(*expected) : desktop.color(c.group, c.role);
      EXPECT_EQ(hex(palette.color(c.group, c.role)), hex(want));
    }
  }
}

// A dark desktop that left its placeholder at a light theme's dark grey: muted text
// (detail lines, the account line) gets a readable colour; a readable one stays.
TEST(ThemePalette, MutedTextStaysReadableOnADarkDesktopWithALightPlaceholder) {
  QPalette desktop = DarkDesktopPalette();
  // lightness() leaves alpha out, so this half transparent black counts as 0 against the dark
  // window.
  desktop.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 128));
  const QPalette themed = ThemePalette(desktop);
  const auto lightness = [](const QColor& c) { return c.lightness(); };
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    const QColor muted = themed.color(group, QPalette::PlaceholderText);
    // Muted text has to lie between the window and the full text: more than 80 of the 255
    // lightness steps above the one, and still below the other so that it reads as secondary.
    EXPECT_GT(lightness(muted), lightness(themed.color(group, QPalette::Window)) + 80);
    EXPECT_LT(lightness(muted), lightness(themed.color(group, QPalette::WindowText)));
  }
  EXPECT_EQ(ThemePalette(DarkDesktopPalette()).color(QPalette::PlaceholderText),
            DarkDesktopPalette().color(QPalette::PlaceholderText));
}

TEST_F(InstalledTheme, UsesTheBodyFontSize) {
  // main() installs the theme before any test runs, so the size holds before anything is applied
  // here; a change of variant must keep it.
  EXPECT_EQ(QApplication::font().pixelSize(), 14);
  ApplyTheme(*qApp, DarkDesktopPalette());
  EXPECT_EQ(QApplication::font().pixelSize(), 14);
}

// Counts the application palette changes that reach the application object.
class PaletteChanges : public QObject {
 public:
  // A filter on the application object sees the events of other objects in its thread too, which
  // is why eventFilter compares watched before counting.
  PaletteChanges() { qApp->installEventFilter(this); }
  ~PaletteChanges() override { qApp->removeEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) ++count;
    // False passes the event on, so that counting does not swallow the change under test.
    return false;
  }
};

// Tells when theming over the light desktop is complete. The variant alone would not show that the
// theme's own window colour has reached the palette.
bool themedLight() {
  return CurrentVariant() == Variant::Light &&
         QApplication::palette().color(QPalette::Window) == QColor(0xF7, 0xF6, 0xF2);
}

TEST_F(InstalledTheme, ThemesAgainOverTheDesktopWhenThePaletteIsChangedFromOutside) {
  ApplyTheme(*qApp, DarkDesktopPalette());
  ASSERT_EQ(CurrentVariant(), Variant::Dark);
  // Made after ApplyTheme, so that its palette change is not counted.
  PaletteChanges changes;
  // Someone else sets a palette without the theme's colours.
  QApplication::setPalette(DarkDesktopPalette());
  // The palette set from outside is dark, yet the result awaited is light: the theme goes back to
  // the desktop's own palette, which is light on the offscreen platform, and does not build on the
  // one just set.
  ASSERT_TRUE(QTest::qWaitFor(themedLight));
  // Settled: the theme's own palette changes do not start another round.
  const int settled = changes.count;
  // Gives any queued re-application ten passes of the event loop to run; a theme that answered its
  // own palette change would raise the count here.
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(changes.count, settled);
}

TEST_F(InstalledTheme, ThemesAgainOverTheDesktopOnAThemeChange) {
  ApplyTheme(*qApp, DarkDesktopPalette());
  ASSERT_EQ(CurrentVariant(), Variant::Dark);
  QWidget first;
  QWidget second;
  PaletteChanges changes;
  // Every window hears of a desktop theme change; one re-application answers them all.
  for (QWidget* window : {&first, &second}) {
    // sendEvent delivers before it returns, so both windows have been told before the wait below
    // first runs the event loop.
    QEvent event(QEvent::ThemeChange);
    QCoreApplication::sendEvent(window, &event);
  }
  ASSERT_TRUE(QTest::qWaitFor(themedLight));
  const int settled = changes.count;
  // A separate round for each window would make 4.
  EXPECT_EQ(settled, 2);  // once back to the desktop's palette, once the theme over it
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(changes.count, settled);
}

}  // namespace
}  // namespace brenvale::brand

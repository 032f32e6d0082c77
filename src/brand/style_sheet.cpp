// The application style sheet: rounded buttons and inputs, the high-importance button,
// separators and the text styles, in the colours of the theme's variant.
#include <QStyle>
#include <algorithm>
#include <utility>
#include <vector>

#include "brand/theme.h"

namespace brenvale::brand {

namespace {

// The colour the sheet draws for role: the theme's, or for a role the variant leaves
// open, what the desktop's palette has for it. Qt's palette has no hover or pressed
// colour; there the text colour tints the control, as the light variant's accent does.
QColor sheetColor(ColorRole role, Variant variant, const QPalette& desktop) {
  if (std::optional<QColor> color = Color(role, variant)) return *color;
  auto withAlphaOf = [&](QPalette::ColorRole qt, ColorRole like) {
    QColor color = desktop.color(qt);
    // Only the strength comes from the light variant, the hue from the desktop. The optional is
    // dereferenced unchecked, so the light variant must keep a colour for both Hover and Pressed.
    color.setAlpha(Color(like, Variant::Light)->alpha());
    return color;
  };
  switch (role) {
    case ColorRole::Background:
      return desktop.color(QPalette::Window);
    case ColorRole::Primary:
    case ColorRole::Focus:
      return desktop.color(QPalette::Highlight);
    case ColorRole::ForegroundOnPrimary:
      return desktop.color(QPalette::HighlightedText);
    case ColorRole::Hover:
      return withAlphaOf(QPalette::WindowText, ColorRole::Hover);
    case ColorRole::Pressed:
      return withAlphaOf(QPalette::WindowText, ColorRole::Pressed);
    case ColorRole::Button:
      return desktop.color(QPalette::Button);
    case ColorRole::DisabledButton:
      return desktop.color(QPalette::Disabled, QPalette::Button);
    case ColorRole::Disabled:
      return desktop.color(QPalette::Disabled, QPalette::ButtonText);
    case ColorRole::Separator:
    case ColorRole::InputBorder:
      return desktop.color(QPalette::Mid);
    case ColorRole::InputBackground:
      return desktop.color(QPalette::Base);
    default:
      return desktop.color(QPalette::WindowText);
  }
}

// top drawn over bottom.
QColor over(const QColor& bottom, const QColor& top) {
  // Ordinary alpha blending: black at alpha 0.1 over white leaves 0.9 in each channel. The result
  // keeps bottom's alpha, so an opaque button stays opaque when tinted.
  double a = top.alphaF();
  return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a),
                          top.greenF() * a + bottom.greenF() * (1 - a),
                          top.blueF() * a + bottom.blueF() * (1 - a), bottom.alphaF());
}

QString css(const QColor& color) {
  // Qt reads eight hex digits in a style sheet as #AARRGGBB, alpha first, which is what HexArgb
  // writes.
  return color.alpha() == 255 ? color.name(QColor::HexRgb) : color.name(QColor::HexArgb);
}

// Each @name is a placeholder that StyleSheet replaces as plain text, so a new one also needs an
// entry in its values list. A size is followed directly by its unit: "@titlepx" becomes the number
// and then "px". The importance and textStyle selectors match the properties set by
// SetHighImportance and SetTextStyle. Frame shapes 4 and 5 are QFrame::HLine and QFrame::VLine,
// drawn as a background one pixel thick instead of a border.
constexpr const char* kTemplate = R"(
QPushButton {
  background-color: @button; border: 1px solid @inputBorder; border-radius: @buttonRadiuspx;
  padding: 6px 14px;
}
QPushButton:hover { background-color: @buttonHover; }
QPushButton:pressed { background-color: @buttonPressed; }
QPushButton:focus { border-color: @focus; }
QPushButton:disabled { background-color: @disabledButton; border-color: @disabledButton; }
QPushButton[importance="high"] {
  background-color: @primary; border-color: @primary; color: @onPrimary;
}
QPushButton[importance="high"]:hover { background-color: @primaryHover; border-color: @primaryHover; }
QPushButton[importance="high"]:pressed {
  background-color: @primaryPressed; border-color: @primaryPressed;
}
QPushButton[importance="high"]:focus { border-color: @foreground; }
QPushButton[importance="high"]:disabled {
  background-color: @disabledButton; border-color: @disabledButton; color: @disabled;
}
QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox {
  background-color: @inputBackground; border: 1px solid @inputBorder;
  border-radius: @inputRadiuspx; padding: 5px 8px;
}
QLineEdit:focus, QComboBox:focus, QSpinBox:focus, QDoubleSpinBox:focus { border-color: @focus; }
QComboBox::drop-down { border: none; width: 24px; }
QComboBox::down-arrow { image: url(@chevron); width: 12px; height: 12px; }
QFrame[frameShape="4"], QFrame[frameShape="5"] { border: none; background-color: @separator; }
QFrame[frameShape="4"] { min-height: 1px; max-height: 1px; }
QFrame[frameShape="5"] { min-width: 1px; max-width: 1px; }
*[textStyle="title"] { font-size: @titlepx; font-weight: bold; }
*[textStyle="label"] { font-size: @labelpx; }
)";

// Qt matches property selectors when a widget is polished, so a property changed later shows only
// after the style is taken off and put on again.
void repolish(QWidget* widget) {
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

}  // namespace

// Builds the sheet for one palette: the palette decides the variant, each role is resolved to a
// colour, and the results are put into kTemplate. The text is fixed once built, so another palette
// needs a new call.
QString StyleSheet(const QPalette& desktop) {
  Variant variant = VariantOf(desktop);
  auto color = [&](ColorRole role) { return sheetColor(role, variant, desktop); };
  const QColor button = color(ColorRole::Button);
  const QColor primary = color(ColorRole::Primary);
  QColor onPrimary = color(ColorRole::ForegroundOnPrimary);
  // The accent button lightens or darkens towards its own text colour.
  auto tint = [&](const QColor& base, ColorRole strength) {
    // The text colour is laid over the button at the alpha of the Hover or Pressed role. White
    // text therefore lightens the accent and dark text darkens it, and the label's own colour
    // stays the same.
    QColor overlay = onPrimary;
    overlay.setAlpha(color(strength).alpha());
    return over(base, overlay);
  };
  // Longest names first, so that "@button" does not eat "@buttonHover".
  std::vector<std::pair<QString, QString>> values = {
      {"@buttonRadius", QString::number(*Size(SizeRole::ButtonRadius))},
      {"@inputRadius", QString::number(*Size(SizeRole::InputRadius))},
      {"@title", QString::number(*Size(SizeRole::HeadingText))},
      {"@label", QString::number(*Size(SizeRole::HelperText))},
      {"@buttonHover", css(over(button, color(ColorRole::Hover)))},
      {"@buttonPressed", css(over(button, color(ColorRole::Pressed)))},
      {"@button", css(button)},
      {"@focus", css(color(ColorRole::Focus))},
      {"@disabledButton", css(color(ColorRole::DisabledButton))},
      {"@disabled", css(color(ColorRole::Disabled))},
      {"@primaryHover", css(tint(primary, ColorRole::Hover))},
      {"@primaryPressed", css(tint(primary, ColorRole::Pressed))},
      {"@primary", css(primary)},
      {"@onPrimary", css(onPrimary)},
      {"@foreground", css(color(ColorRole::Foreground))},
      {"@inputBackground", css(color(ColorRole::InputBackground))},
      {"@inputBorder", css(color(ColorRole::InputBorder))},
      {"@separator", css(color(ColorRole::Separator))},
      // A dark chevron on light fields, a light one on dark fields.
      {"@chevron", variant == Variant::Dark ? ":/brand/chevron_down_light.svg"
                                            : ":/brand/chevron_down_dark.svg"},
  };
  // With "@button" replaced first, "@buttonHover" would turn into a colour followed by "Hover".
  // Names of equal length may come in any order, since neither can be the start of the other. No
  // value contains "@", so text already put in is not matched again.
  std::sort(values.begin(), values.end(),
            [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  QString sheet = QString::fromUtf8(kTemplate);
  for (const auto& [name, value] : values) sheet.replace(name, value);
  return sheet;
}

// The widget must not be null. The sheet has rules for this property on QPushButton only, so other
// widgets keep their look.
void SetHighImportance(QWidget* widget) {
  widget->setProperty("importance", QStringLiteral("high"));
  repolish(widget);
}

void SetTextStyle(QWidget* widget, TextStyle style) {
  switch (style) {
    case TextStyle::Body:
      // An invalid QVariant removes the dynamic property, so neither textStyle rule matches and
      // the widget goes back to its ordinary font.
      widget->setProperty("textStyle", QVariant());
      break;
    case TextStyle::Title:
      widget->setProperty("textStyle", QStringLiteral("title"));
      break;
    case TextStyle::Label:
      widget->setProperty("textStyle", QStringLiteral("label"));
      break;
  }
  // Needed after removing the property as well, or the earlier title or label font would stay.
  repolish(widget);
}

}  // namespace brenvale::brand

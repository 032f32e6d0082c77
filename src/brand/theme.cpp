// The theme's colour and size tables and the application palette made from them.
#include "brand/theme.h"

#include <algorithm>
#include <cmath>

#include "brand/palette.h"

namespace brenvale::brand {

namespace {

// Every QRgb passed in becomes opaque first, because fromRgb ignores its alpha byte; only then
// does alpha (0 to 255) take effect.
QColor withAlpha(QRgb rgb, int alpha) {
  QColor color = QColor::fromRgb(rgb);
  color.setAlpha(alpha);
  return color;
}

// Names each role without a default, so a compiler that checks switches over enums can point out a
// role added later but not answered here.
std::optional<QColor> lightColor(ColorRole role) {
  switch (role) {
    case ColorRole::Background:
      return QColor::fromRgb(ColorBrandCanvas);
    case ColorRole::Foreground:
      return QColor::fromRgb(ColorInk);
    case ColorRole::Primary:
    case ColorRole::Hyperlink:
      return QColor::fromRgb(ColorBrandAccent);
    // Focus, hover and pressed are one accent at three strengths: 127/255 is about half, 20/255
    // about 8 % and 41/255 about 16 %. What lies beneath shows through, so a pressed control looks
    // about twice as tinted as a hovered one.
    case ColorRole::Focus:
      return withAlpha(ColorBrandAccent, 127);
    case ColorRole::Hover:
      return withAlpha(ColorBrandAccent, 20);
    case ColorRole::Pressed:
      return withAlpha(ColorBrandAccent, 41);
    case ColorRole::Button:
    case ColorRole::Panel:
      return QColor::fromRgb(ColorBrandAccentSoft);
    case ColorRole::Selection:
      return QColor::fromRgb(ColorAccentSoft);
    case ColorRole::Success:
      return QColor::fromRgb(ColorPositive);
    case ColorRole::Disabled:
      return QColor::fromRgb(ColorMutedLight);
    case ColorRole::Placeholder:
      return QColor::fromRgb(ColorMuted);
    case ColorRole::Separator:
    case ColorRole::InputBorder:
    case ColorRole::DisabledButton:
      return QColor::fromRgb(ColorLine);
    case ColorRole::MenuBackground:
    case ColorRole::InputBackground:
    case ColorRole::HeaderBackground:
    case ColorRole::OverlayBackground:
      return QColor::fromRgb(ColorSurface);
    case ColorRole::ForegroundOnPrimary:
      return QColor::fromRgb(ColorWhite);
    case ColorRole::Error:
    case ColorRole::Warning:
    case ColorRole::Shadow:
      return std::nullopt;
  }
  return std::nullopt;
}

// The dark variant keeps the desktop's dark colours and adds only the accent.
std::optional<QColor> darkColor(ColorRole role) {
  // Here the default carries the meaning: background, text, button and input roles fall through to
  // nullopt, and ThemePalette then keeps the desktop's dark values. A newly added role is left to
  // the desktop too until it gets a case.
  switch (role) {
    case ColorRole::Primary:
    case ColorRole::Hyperlink:
      return QColor::fromRgb(ColorAccent);
    case ColorRole::Focus:
      return withAlpha(ColorAccent, 127);
    // Translucent where the light table is opaque: 63/255 is about 25 % and 38/255 about 15 %, so
    // the desktop's own dark shade still shows through the tint.
    case ColorRole::Selection:
      return withAlpha(ColorAccent, 63);
    case ColorRole::Panel:
      return withAlpha(ColorAccent, 38);
    case ColorRole::ForegroundOnPrimary:
      return QColor::fromRgb(ColorInk);
    default:
      return std::nullopt;
  }
}

// Bits, so that a row can name both (1 | 2 = 3). kEnabled stands for two of Qt's groups, Active
// and Inactive.
enum Groups { kEnabled = 1, kDisabledGroup = 2, kAllGroups = kEnabled | kDisabledGroup };

// One assignment from a theme role to a Qt role. A theme role may stand in several rows, as
// Foreground does, but two rows for the same Qt role and group would make the later one win.
struct PaletteRole {
  ColorRole role;
  int groups;
  QPalette::ColorRole qt;
};

// Where the theme's roles land in Qt's palette. A role the variant does not answer
// leaves the desktop's value. Primary, focus, hover, pressed, separator, input border
// and foreground on primary are drawn through the style sheet; menus and combo pop-ups
// draw on Base, which carries the menu background too; success, header and overlay
// background have no counterpart in the palette.
constexpr PaletteRole kPaletteRoles[] = {
    {ColorRole::Background, kAllGroups, QPalette::Window},
    {ColorRole::Foreground, kEnabled, QPalette::WindowText},
    {ColorRole::Foreground, kEnabled, QPalette::Text},
    {ColorRole::Foreground, kEnabled, QPalette::ButtonText},
    // The selection is a soft tint, so selected text keeps the text colour.
    {ColorRole::Foreground, kEnabled, QPalette::HighlightedText},
    {ColorRole::Disabled, kDisabledGroup, QPalette::WindowText},
    {ColorRole::Disabled, kDisabledGroup, QPalette::Text},
    {ColorRole::Disabled, kDisabledGroup, QPalette::ButtonText},
    {ColorRole::Button, kEnabled, QPalette::Button},
    {ColorRole::DisabledButton, kDisabledGroup, QPalette::Button},
    {ColorRole::InputBackground, kAllGroups, QPalette::Base},
    {ColorRole::Selection, kEnabled, QPalette::Highlight},
    {ColorRole::Hyperlink, kAllGroups, QPalette::Link},
    {ColorRole::Hyperlink, kAllGroups, QPalette::LinkVisited},
    {ColorRole::Placeholder, kAllGroups, QPalette::PlaceholderText},
};

}  // namespace

// The result is a string literal, so it is never null and callers need not free or copy it.
const char* ColorRoleName(ColorRole role) {
  switch (role) {
    case ColorRole::Background:
      return "background";
    case ColorRole::Foreground:
      return "foreground";
    case ColorRole::Primary:
      return "primary";
    case ColorRole::Hyperlink:
      return "hyperlink";
    case ColorRole::Focus:
      return "focus";
    case ColorRole::Hover:
      return "hover";
    case ColorRole::Pressed:
      return "pressed";
    case ColorRole::Button:
      return "button";
    case ColorRole::Panel:
      return "brenvale.panel";
    case ColorRole::Selection:
      return "selection";
    case ColorRole::Success:
      return "success";
    case ColorRole::Disabled:
      return "disabled";
    case ColorRole::Placeholder:
      return "placeholder";
    case ColorRole::Separator:
      return "separator";
    case ColorRole::InputBorder:
      return "inputBorder";
    case ColorRole::DisabledButton:
      return "disabledButton";
    case ColorRole::MenuBackground:
      return "menuBackground";
    case ColorRole::InputBackground:
      return "inputBackground";
    case ColorRole::HeaderBackground:
      return "headerBackground";
    case ColorRole::OverlayBackground:
      return "overlayBackground";
    case ColorRole::ForegroundOnPrimary:
      return "foregroundOnPrimary";
    case ColorRole::Error:
      return "error";
    case ColorRole::Warning:
      return "warning";
    case ColorRole::Shadow:
      return "shadow";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

// The tables are asked afresh on each call. A nullopt means "leave it alone" and is no error, so
// callers must test it before use.
std::optional<QColor> Color(ColorRole role, Variant variant) {
  return variant == Variant::Dark ? darkColor(role) : lightColor(role);
}

// The theme's installation dereferences the answer for Text unchecked, so that role must keep a
// value; the other roles can fall to nullopt only where their callers test for it.
std::optional<int> Size(SizeRole role) {
  switch (role) {
    case SizeRole::Text:
      return FontSizeBody;
    case SizeRole::HelperText:
      return FontSizeLabel;
    case SizeRole::HeadingText:
      return FontSizeTitle;
    case SizeRole::CardRadius:
    case SizeRole::InputRadius:
    case SizeRole::ButtonRadius:
      return controlRadius;
    case SizeRole::DialogRadius:
      return dialogRadius;
    case SizeRole::Padding:
    case SizeRole::InnerPadding:
    case SizeRole::SeparatorThickness:
      return std::nullopt;
  }
  return std::nullopt;
}

// Compares lightness on a scale of 0 to 255 and needs no fixed threshold. DarkDesktopPalette has
// window 53 and text 238, so it is Dark; equal values count as Light because the comparison is
// strict.
Variant VariantOf(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() <
                 palette.color(QPalette::WindowText).lightness()
             ? Variant::Dark
             : Variant::Light;
}

// Nothing is cached: the answer comes from the application palette at the time of the call, which
// after installation is the themed one.
Variant CurrentVariant() { return VariantOf(QApplication::palette()); }

// Dereferences without a test, which holds only while both tables answer Panel. The dark colour
// has alpha 38 and must be painted over something; the light one is opaque.
QColor PanelColor(Variant variant) { return *Color(ColorRole::Panel, variant); }

namespace {

// WCAG contrast ratio of two opaque colours.
double contrast(const QColor& a, const QColor& b) {
  // Relative luminance from 0 for black to 1 for white. Channels are made linear before they are
  // weighted, and alpha plays no part.
  const auto luminance = [](const QColor& c) {
    const auto channel = [](double v) {
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  // Putting the lighter colour on top makes the argument order irrelevant and the ratio at least
  // 1. White on black gives 1.05 / 0.05 = 21; the 0.05 also keeps the divisor above zero.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Some desktops leave the placeholder colour at a light theme's grey when they switch
// to dark, and muted text would vanish into the background; such a colour is replaced
// by one between the text and the window.
void keepPlaceholderReadable(QPalette& palette) {
  // The Disabled group is left as it is.
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    const QColor window = palette.color(group, QPalette::Window);
    const QColor base = palette.color(group, QPalette::Base);
    QColor muted = palette.color(group, QPalette::PlaceholderText);
    muted.setAlpha(255);
    // The worse of the two backgrounds decides, since the text has to show on both.
    // DarkDesktopPalette's placeholder reaches about 4.4 on its window and 5.1 on its base, so it
    // stays.
    if (std::min(contrast(muted, window), contrast(muted, base)) >= 3.0) continue;
    const QColor text = palette.color(group, QPalette::WindowText);
    // An opaque mix, 65 % text and 35 % window. With text 238 and window 53, each channel becomes
    // about 173.
    palette.setColor(group, QPalette::PlaceholderText,
                     QColor::fromRgbF(0.65F * text.redF() + 0.35F * window.redF(),
                                      0.65F * text.greenF() + 0.35F * window.greenF(),
                                      0.65F * text.blueF() + 0.35F * window.blueF()));
  }
}

}  // namespace

QPalette ThemePalette(const QPalette& desktop) {
  QPalette palette = desktop;
  // Decided once from the untouched desktop palette, before the loop recolours the window and text
  // that the decision rests on.
  Variant variant = VariantOf(desktop);
  for (const PaletteRole& entry : kPaletteRoles) {
    std::optional<QColor> color = Color(entry.role, variant);
    // Skipping setColor also leaves the role unmarked as explicitly set, so Qt can go on filling
    // it from the desktop when InstallTheme follows changes.
    if (!color) continue;
    // Active and Inactive get the same colour, so a window does not change its look when it loses
    // focus.
    if (entry.groups & kEnabled) {
      palette.setColor(QPalette::Active, entry.qt, *color);
      palette.setColor(QPalette::Inactive, entry.qt, *color);
    }
    if (entry.groups & kDisabledGroup) palette.setColor(QPalette::Disabled, entry.qt, *color);
  }
  // Has to come after the loop, because it measures the final placeholder against the final window
  // and base.
  keepPlaceholderReadable(palette);
  return palette;
}

QPalette DarkDesktopPalette() {
  const QColor window(0x35, 0x35, 0x35);
  const QColor text(0xEE, 0xEE, 0xEE);
  const QColor disabledText(0x80, 0x80, 0x80);
  const QColor button(0x3C, 0x3C, 0x3C);
  // The arguments are window text, button, light, dark, mid, text, bright text, base and window.
  // The white given for bright text is replaced further down.
  QPalette palette(text, button, QColor(0x5A, 0x5A, 0x5A), QColor(0x23, 0x23, 0x23),
                   QColor(0x4A, 0x4A, 0x4A), text, QColor(0xFF, 0xFF, 0xFF),
                   QColor(0x2A, 0x2A, 0x2A), window);
  // Without a group, setColor writes to all groups, so the Disabled colours at the end must be set
  // after these calls or they would be overwritten.
  palette.setColor(QPalette::AlternateBase, QColor(0x32, 0x32, 0x32));
  palette.setColor(QPalette::ToolTipBase, QColor(0x20, 0x20, 0x20));
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
  palette.setColor(QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF));
  palette.setColor(QPalette::Link, QColor(0x4A, 0x9E, 0xEA));
  palette.setColor(QPalette::LinkVisited, QColor(0x8E, 0x7C, 0xDA));
  palette.setColor(QPalette::PlaceholderText, QColor(0x9A, 0x9A, 0x9A));
  palette.setColor(QPalette::BrightText, QColor(0xFF, 0x55, 0x55));
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, disabledText);
  palette.setColor(QPalette::Disabled, QPalette::Button, QColor(0x30, 0x30, 0x30));
  palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x50));
  return palette;
}

}  // namespace brenvale::brand

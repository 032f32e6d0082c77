// The application theme: one QPalette and one style sheet for the light and the dark
// variant, following the desktop's palette when it changes.
//
// The colour and size tables answer by role and variant; a role a table does not list
// has no answer (std::nullopt), and the desktop's own value stays in place for it.
#pragma once

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QString>
#include <QWidget>
#include <optional>

namespace brenvale::brand {

enum class Variant { Light, Dark };

// The colour roles the theme is asked about: the toolkit's standard roles and the
// uploader's own "brenvale.panel".
enum class ColorRole {
  Background,
  Foreground,
  Primary,
  Hyperlink,
  Focus,
  Hover,
  Pressed,
  Button,
  Panel,  // "brenvale.panel": the tint behind the window's destination controls
  Selection,
  Success,
  Disabled,
  Placeholder,
  Separator,
  InputBorder,
  DisabledButton,
  MenuBackground,
  InputBackground,
  HeaderBackground,
  OverlayBackground,
  ForegroundOnPrimary,
  // Standard roles the theme leaves to the toolkit in both variants.
  Error,
  Warning,
  Shadow,
};

enum class SizeRole {
  Text,
  HelperText,
  HeadingText,
  CardRadius,
  InputRadius,
  ButtonRadius,
  DialogRadius,
  // Left to the style in the theme.
  Padding,
  InnerPadding,
  SeparatorThickness,
};

// The role's name as the theme knows it ("background", "brenvale.panel", …).
const char* ColorRoleName(ColorRole role);

// The theme's colour for role in variant, or nullopt when the theme leaves the role to
// the desktop in that variant.
std::optional<QColor> Color(ColorRole role, Variant variant);

// The theme's size (pixels) for role, or nullopt when the style decides.
std::optional<int> Size(SizeRole role);

// Dark when the palette's window colour is darker than its text colour.
Variant VariantOf(const QPalette& palette);

// The variant the application shows now.
Variant CurrentVariant();

// The colour behind the window's destination controls in the given variant.
QColor PanelColor(Variant variant);

// The application palette the theme makes from the desktop's palette: desktop's
// variant, the theme's colours on the Qt roles they map to, everything else from
// desktop.
QPalette ThemePalette(const QPalette& desktop);

// The application style sheet for the desktop's palette.
QString StyleSheet(const QPalette& desktop);

// Installs the theme on app (Fusion style, palette, font, style sheet) over the
// desktop's palette and keeps it in step when the desktop's palette changes.
void InstallTheme(QApplication& app);

// Applies the theme over desktop as the desktop's palette (tests, screenshots).
void ApplyTheme(QApplication& app, const QPalette& desktop);

// Applies the theme again over the desktop's own palette, as after a desktop theme
// change.
void ReapplyTheme(QApplication& app);

// A plain dark palette in the manner of Fusion's, standing in for a dark desktop.
QPalette DarkDesktopPalette();

// Marks widget (a button) as high importance: the accent-coloured default-button look.
void SetHighImportance(QWidget* widget);

// Text styles the style sheet knows besides body text.
enum class TextStyle { Body, Title, Label };

// Draws widget's text in style (title 21 px, label 12 px, body the application font).
void SetTextStyle(QWidget* widget, TextStyle style);

}  // namespace brenvale::brand

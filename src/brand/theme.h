// The application theme: one QPalette and one style sheet for the light and the dark
// variant, following the desktop's palette when it changes.
#pragma once

#include <QApplication>
#include <QColor>
#include <QPalette>

namespace brenvale::brand {

enum class Variant { Light, Dark };

// Dark when the palette's window colour is darker than its text colour.
Variant VariantOf(const QPalette& palette);

// The variant the application shows now.
Variant CurrentVariant();

// The colour behind the window's destination controls in the given variant.
QColor PanelColor(Variant variant);

// Installs the theme on app (palette, style sheet) and keeps it in step with the
// desktop's palette.
void InstallTheme(QApplication& app);

}  // namespace brenvale::brand

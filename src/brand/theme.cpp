// Placeholder until the theme lands.
#include "brand/theme.h"

namespace brenvale::brand {

Variant VariantOf(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness()
             ? Variant::Dark
             : Variant::Light;
}
Variant CurrentVariant() { return VariantOf(QApplication::palette()); }
QColor PanelColor(Variant variant) {
  return variant == Variant::Dark ? QColor(0xD7, 0x7C, 0x61, 38) : QColor(0xEB, 0xE6, 0xDE);
}
void InstallTheme(QApplication&) {}

}  // namespace brenvale::brand
